// Includes what it uses: shares its system headers with the next source.
#include <string>
#include <vector>

std::vector<std::string> Words() { return {"one", "two"}; }
