#include "batch/BatchChoices.h"

std::vector<std::string> ChoiceArguments(const TBatchChoices& choices) {
    const TRunRequest& run = choices.Run;
    std::vector<std::string> arguments;
    switch (run.Mode) {
    case TRunRequest::TMode::Whole:
        arguments = {"--whole"};
        break;
    case TRunRequest::TMode::Range:
        arguments = {"--range", std::to_string(run.StartSecond), std::to_string(run.EndSecond)};
        break;
    case TRunRequest::TMode::Pieces:
        arguments = {"--pieces", std::to_string(run.Pieces)};
        break;
    }
    if (run.Width)
        arguments.insert(
            arguments.end(),
            {"--size", std::to_string(*run.Width) + (run.Height ? "x" + std::to_string(*run.Height) : "")});
    arguments.insert(arguments.end(),
                     {"--format", FormatName(run.Output.Format), "--quality",
                      std::to_string(run.Output.Quality), "--names", NameStyleName(run.Output.Names)});
    if (choices.WantsSheet())
        arguments.insert(arguments.end(), {"--sheet", std::to_string(choices.SheetColumns) + "x" +
                                                          std::to_string(choices.SheetRows)});
    if (choices.Clean)
        arguments.push_back("--clean");
    return arguments;
}

std::string ChoicesKey(const TBatchChoices& choices) {
    std::string key;
    for (const std::string& argument : ChoiceArguments(choices))
        key += (key.empty() ? "" : " ") + argument;
    return key;
}
