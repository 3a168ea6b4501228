// Includes what it uses, as the one before it does.
#include <string>
#include <vector>

std::vector<std::string> MoreWords() { return {"three"}; }
