// Runs a helper program to completion, feeding it text on standard input and
// keeping what it says on standard error for the error message.
#pragma once

#include <string>
#include <vector>

namespace korvelin::render {

// argv[0] is looked up on PATH. False with *error set when the program cannot
// be started (with `package` named as where it comes from), or when it exits
// with a failure (its last line of standard error given).
bool runProgram(const std::vector<std::string>& argv, const std::string& input,
                const std::string& package, std::string* error);

// Whether `name` is an executable file in a folder of PATH, so that a render
// can refuse at the start what it could not draw at the end.
bool programInstalled(const std::string& name);

}  // namespace korvelin::render
