# Writes the factory programs the CLAP plug-in offers as its presets into a C++
# source: the bank chunk of the factory bank file (its 32 records) and the
# contents of each tuning map beside it, under its file name.
#   cmake -DBANK=korvelin-factory.fxb -DMAPS_DIR=folder -DOUT=factory_data.cpp -P embed_factory.cmake
file(READ "${BANK}" header LIMIT 12 HEX)
file(SIZE "${BANK}" size)
# A bank file: "CcnK", its size, "FBCh", then the header up to byte 160 and the chunk.
if(NOT header MATCHES "^43636e4b........46424368$" OR NOT size EQUAL 226592)
  message(FATAL_ERROR "${BANK} is no bank file of 32 program records")
endif()

function(bytes_of path offset out)
  file(READ "${path}" hex OFFSET ${offset} HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  # A line per 32 bytes keeps the source readable by tools.
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

bytes_of("${BANK}" 160 bank)
set(text "// Made by effect/clap/embed_factory.cmake from the factory bank and its maps.\n")
string(APPEND text "#include \"effect/clap/clap_presets.h\"\n\nnamespace korvelin::clap_presets {\n\n")
string(APPEND text "const unsigned char kFactoryBankChunk[kBankChunkSize] = {\n${bank}};\n\n")
file(GLOB maps RELATIVE "${MAPS_DIR}" "${MAPS_DIR}/*.tun")
list(SORT maps)
set(table "")
set(index 0)
foreach(map IN LISTS maps)
  bytes_of("${MAPS_DIR}/${map}" 0 contents)
  file(SIZE "${MAPS_DIR}/${map}" map_size)
  string(APPEND text "static const unsigned char kMap${index}[] = {\n${contents}};\n")
  string(APPEND table "    {\"${map}\", kMap${index}, ${map_size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND text "\nconst FactoryMap kFactoryMaps[] = {\n${table}};\n")
string(APPEND text "const int kFactoryMapCount = ${index};\n\n}  // namespace korvelin::clap_presets\n")
file(WRITE "${OUT}.part" "${text}")
file(RENAME "${OUT}.part" "${OUT}")
