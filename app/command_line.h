#pragma once
// The program's command line: its arguments joined by single spaces, read as key=value tokens.
//
//   ParseCommandLine("task=Backup info=show")  ->  {"info": "show", "task": "Backup"}
//   StartsHidden("task=x-minimize")             ->  true

#include <map>
#include <string>
#include <vector>

using ArgumentMap = std::map<std::string, std::string>;

std::string JoinArguments(const std::vector<std::string>& arguments);

// Tokens end at a space or the end; within a token the last '=' after its first character
// splits key and value, else the token is a key with an empty value. There is no quoting, so
// a value holds no space. A later key replaces an earlier one.
ArgumentMap ParseCommandLine(const std::string& commandLine);

// "-minimize" anywhere in the command line (case-sensitive, also inside another argument).
bool StartsHidden(const std::string& commandLine);
