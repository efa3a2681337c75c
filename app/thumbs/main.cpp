#include "app/thumbs/ThumbsCommand.h"

#include <QCoreApplication>

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    TThumbsCommand command(std::cout, std::cerr, isatty(STDOUT_FILENO) == 1);
    const auto options = command.Parse(args);
    if (!options)
        return TThumbsCommand::ExitUsage;
    return command.Run(*options);
}
