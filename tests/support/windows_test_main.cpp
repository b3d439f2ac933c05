// The main of every test program of the Windows builds, in place of GoogleTest's own.
//
// Under Wine on a loaded machine a test program has been seen to print its passing
// report and then die in the process teardown (the loader's shutdown, the runtime's
// exit handlers and the detach calls of every library), which the tests do not test:
// a test that unloads something does so itself. So once the report is written and
// flushed the program ends at once, with the tests' result as its exit status.

#include <gtest/gtest.h>

#include <cstdio>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    return result;
}
