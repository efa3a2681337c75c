/*
 * Builds TThumbsCommand over the standard streams, redrawing progress in place only when stderr is
 * a terminal; an unparsable command exits with ExitUsage.
 */
#include "app/thumbs/ThumbsCommand.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    TThumbsCommand command(std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
    TThumbsCommand::InstallStopHandlers();
    const auto options = command.Parse(args);
    if (!options)
        return TThumbsCommand::ExitUsage;
    return command.Run(*options);
}
