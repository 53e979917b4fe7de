#pragma once
// Paths in the windows' texts. A Linux name is any byte string, and one that is not valid UTF-8
// must come back from an edit box byte for byte: each byte that is not part of a valid UTF-8
// sequence is held as the lone surrogate U+DC80..U+DCFF of its value (no valid text holds
// one), every valid sequence as its character. QFile::encodeName and decodeName would turn such
// bytes into U+FFFD for good.
//
//   PathBytes(PathText("/data/caf\xE9")) == "/data/caf\xE9"
//   PathBytes(QString::fromUtf8("/数据")) == "/数据"      (typed text: its UTF-8)

#include <QString>
#include <string>

QString PathText(const std::string& path);
// A lone surrogate that stands for no byte (one not typed by anyone) becomes U+FFFD.
std::string PathBytes(const QString& text);

// Whether every byte of the name is part of a valid UTF-8 sequence (what Qt can show).
bool IsValidUtf8(const std::string& name);
