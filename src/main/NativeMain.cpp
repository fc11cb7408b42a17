// Ornamo on a desktop system: the command line and the settings, then the window or,
// with --headless, a scripted session.
#include "main/Native.h"
#include "main/Options.h"

int main(int argc, char** argv) {
    const program::CommandLine read = program::ReadCommandLine(argc, argv);
    if (read.exit) return *read.exit;
    if (auto rc = program::CheckScriptedOptions(read.options)) return *rc;
    if (read.options.verify) return program::RunVerify(*read.options.verify);
    if (auto rc = program::ReadSettings(read.options)) return *rc;
    auto& settings = KestrelGame::AppSettings::Current();
    return read.options.headless ? program::RunHeadless(read.options, settings)
                                 : program::RunDesktop(read.options, settings);
}
