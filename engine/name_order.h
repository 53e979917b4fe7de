#pragma once
// The order in which the analysis pairs and plans the items of a folder: by key (the name with
// A-Z folded to a-z, compared as unsigned bytes, a prefix first), and within one key by the
// bytes of the names, so 'README' comes before 'readme' and both before 'readme.txt'.

#include <string>
#include <vector>

#include "platform/find_data.h"

// <0, 0 or >0 as the key of a orders before, with or after the key of b.
int CompareKeys(const std::string& a, const std::string& b);
// Key order, and within one key byte order.
bool ByKeyThenBytes(const std::string& a, const std::string& b);
void SortByKey(std::vector<FindData>& items);
