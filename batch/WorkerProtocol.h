#pragma once
// What a worker process tells its batch on its standard output: one line per fact, a word and its
// text ("progress 12 40", "piece 5 5.005 clip_5.jpg", "end done 12 12"). A newline or backslash in
// a text is written "\n" or "\\", so that every name comes back byte for byte. Pure functions, any
// thread.

#include <string>

// "word text\n", the text escaped.
std::string WorkerLine(const std::string& word, const std::string& text);
// The text of a line without its word, unescaped.
std::string WorkerText(const std::string& escaped);
