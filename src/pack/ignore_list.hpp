#pragma once
// The ordered ignore lines of a directory: the built-in ".git/", then every line of ".gitignore"
// and of ".skorraignore" in its root, unchanged (the matcher cleans them). A later line wins, so
// ".skorraignore" overrides ".gitignore", and either can bring ".git" back with "!.git/".

#include <string>
#include <vector>

namespace skorra::pack {

std::vector<std::string> readIgnoreList(const std::string& root);

}  // namespace skorra::pack
