-- Headless Ardour 7 (ardour7-lua) with its dummy backend, Korvelin as an LV2
-- plug-in or, with KORVELIN_FORMAT=vst, Korvelin.so as a Linux VST 2 plug-in,
-- or with KORVELIN_FORMAT=vst3, Korvelin.vst3 as a VST 3 plug-in.
-- Step "create": a session with one stereo track, the test burst and then
-- Korvelin as its plug-ins, the parameters KORVELIN_PARAMS names set away from
-- their defaults, rendered to a float WAV through the session's export, and
-- saved. Step "reload": the saved session loaded, the parameters read back, and
-- rendered once more. Each step is a process of its own: Ardour 7.3 hangs
-- closing a second session in one process (its graph threads on the dummy
-- backend are never joined).
--
-- The script never closes its session, and the session's export objects stay
-- reachable until the process ends: Ardour 7.3 corrupts its heap destroying a
-- finished export (its profile manager, through the collector or through
-- close_session), and reads freed memory when a script value outlives the
-- session. Each step saves what it made and leaves through os.exit.
--
-- Ardour finds a VST 2 plug-in through its scanner's cache alone when it runs
-- without its editor: the caller runs ardour-vst-scanner on Korvelin.so first,
-- with the same XDG_CACHE_HOME, and points LXVST_PATH at its folder. The same
-- for VST 3: ardour-vst3-scanner on the bundle's absolute path, VST3_PATH.
--
-- Reads its settings from the environment: KORVELIN_STEP (create or reload),
-- KORVELIN_FORMAT (lv2, the default, vst or vst3), KORVELIN_LABEL (the render's
-- name and its folder in WORK; first or reloaded by default), KORVELIN_RATE
-- (the session's rate), KORVELIN_WORK (the folder for the session, the renders
-- and the burst file), KORVELIN_BURST_SCRIPT (korvelin_test_burst.lua, for its
-- burst_sample), KORVELIN_PARAMS (optional: "index=value" joined by commas).
-- Writes WORK/burst.raw (the burst as 32-bit float frames) in the step
-- "create", and one WAV file in WORK/LABEL in each step. Exits non-zero on the
-- first failure.

local step = os.getenv ("KORVELIN_STEP")
local vst = os.getenv ("KORVELIN_FORMAT") == "vst"
local vst3 = os.getenv ("KORVELIN_FORMAT") == "vst3"
local rate = tonumber (os.getenv ("KORVELIN_RATE"))
local work = os.getenv ("KORVELIN_WORK")
local label = os.getenv ("KORVELIN_LABEL") or (step == "reload" and "reloaded" or "first")
local name = "Korvelin Comb Resonator"
local vst3_class = "4B6F7276656C696E436F6D6252657333" -- the class ID as text
local preset = "6a1f0c8e-3d2b-4c1e-9f7a-5b8d2e4c6a10" -- ardour_float.preset
local seconds = 2
local exports = {} -- every export the step ran, kept to the process's end

function fail (message)
	print ("FAIL: " .. message)
	os.exit (1)
end

local params = {}
for index, value in string.gmatch (os.getenv ("KORVELIN_PARAMS") or "", "(%d+)=([%d.]+)") do
	params[#params + 1] = { tonumber (index), tonumber (value) }
end

function render (name)
	local export = Session:simple_export ()
	if not export:set_preset (preset) then fail ("no export preset " .. preset) end
	-- A folder of its own per render: the preset names the file.
	export:set_name (name)
	export:set_folder (work .. "/" .. name)
	export:set_range (0, rate * seconds)
	if not export:check_outputs () then fail ("the export has no outputs") end
	if not export:run_export () then fail ("the export of " .. name .. " failed") end
	exports[#exports + 1] = export
end

-- The plug-in of the track whose name is Korvelin's.
function korvelin_of (track)
	local i = 0
	while true do
		local p = track:nth_plugin (i)
		if p:isnil () then return nil end
		if p:display_name () == name then return p end
		i = i + 1
	end
end

AudioEngine:set_backend ("None (Dummy)", "", "")
-- The export runs the session for a while before its first sample, with the
-- transport rolling: the burst would play before the range, and ring into it.
ARDOUR.config ():set_export_preroll (0)

function reload ()
	if load_session (work .. "/session", "korvelin") == nil then fail ("the saved session did not load") end
	if Session:nominal_sample_rate () ~= rate then fail ("the session runs at " .. Session:nominal_sample_rate ()) end
	local reloaded = nil
	for route in Session:get_tracks ():iter () do reloaded = korvelin_of (route) end
	if reloaded == nil then fail ("the reloaded session has no Korvelin") end
	if vst and reloaded:to_insert ():type () ~= ARDOUR.PluginType.LXVST then fail ("the reloaded Korvelin is no VST 2 plug-in") end
	if vst3 and reloaded:to_insert ():type () ~= ARDOUR.PluginType.VST3 then fail ("the reloaded Korvelin is no VST 3 plug-in") end
	for _, p in ipairs (params) do
		local value = ARDOUR.LuaAPI.get_processor_param (reloaded, p[1], true)
		if math.abs (value - p[2]) > 1e-6 then fail ("parameter " .. p[1] .. " reads " .. value .. " after reloading, not " .. p[2]) end
	end
	render (label)
	return "reloaded and rendered at " .. rate .. " Hz"
end

function create ()
	-- The burst as vst-render reads it (through sox), the same samples the
	-- session's burst processor plays.
	if ardour == nil then function ardour (description) end end
	dofile (os.getenv ("KORVELIN_BURST_SCRIPT"))
	local raw = io.open (work .. "/burst.raw", "wb")
	for t = 0, rate * seconds - 1 do
		raw:write (string.pack ("<ff", burst_sample (t, 1, rate), burst_sample (t, 2, rate)))
	end
	raw:close ()

	if create_session (work .. "/session", "korvelin", rate) == nil then fail ("no session at " .. rate) end
	if Session:nominal_sample_rate () ~= rate then fail ("the session runs at " .. Session:nominal_sample_rate ()) end
	local tracks = Session:new_audio_track (2, 2, nil, 1, "Korvelin", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true)
	if tracks:size () ~= 1 then fail ("no track") end
	local track = tracks:front ()
	-- The track hears the burst alone: its input is the dummy backend's, whose
	-- signal would reach the plug-in while the session is being set up.
	track:input ():disconnect_all (nil)
	local burst = ARDOUR.LuaAPI.new_luaproc (Session, "Korvelin Test Burst")
	if burst:isnil () then fail ("no burst processor") end
	if track:add_processor_by_index (burst, 0, nil, true) ~= 0 then fail ("the burst was not added") end
	local plugin
	if vst then
		plugin = ARDOUR.LuaAPI.new_plugin (Session, name, ARDOUR.PluginType.LXVST, "")
		if plugin:isnil () then fail ("Ardour did not load " .. name .. " as a VST 2 plug-in") end
	elseif vst3 then
		plugin = ARDOUR.LuaAPI.new_plugin (Session, vst3_class, ARDOUR.PluginType.VST3, "")
		if plugin:isnil () then fail ("Ardour did not load " .. vst3_class .. " as a VST 3 plug-in") end
	else
		plugin = ARDOUR.LuaAPI.new_plugin (Session, "urn:korvelin:comb-resonator", ARDOUR.PluginType.LV2, "")
		if plugin:isnil () then fail ("Ardour did not load urn:korvelin:comb-resonator") end
	end
	if track:add_processor_by_index (plugin, 1, nil, true) ~= 0 then fail ("the plug-in was not added") end
	for _, p in ipairs (params) do
		if not ARDOUR.LuaAPI.set_processor_param (plugin, p[1], p[2]) then fail ("parameter " .. p[1] .. " was not set") end
	end
	render (label)
	Session:save_state ("", false, false, false, false, false)
	return "rendered and saved at " .. rate .. " Hz"
end

local done
if step == "reload" then done = reload () else done = create () end
print (done)
io.stdout:flush ()
-- The C exit: no collection, no session teardown.
os.exit (0)
