/*
 * Carries a worker message as one line: a word, a space, then text whose newlines and backslashes
 * are escaped. WorkerText undoes the escaping.
 */
#include "batch/WorkerProtocol.h"

std::string WorkerLine(const std::string& word, const std::string& text) {
    std::string line = word + ' ';
    for (const char c : text) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\\')
            line += "\\\\";
        else
            line += c;
    }
    return line + '\n';
}

std::string WorkerText(const std::string& escaped) {
    std::string text;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        // A backslash followed by n gives a newline; any other escaped character stands for
        // itself. A lone trailing backslash is kept.
        if (escaped[i] == '\\' && i + 1 < escaped.size()) {
            ++i;
            text += escaped[i] == 'n' ? '\n' : escaped[i];
        } else
            text += escaped[i];
    }
    return text;
}
