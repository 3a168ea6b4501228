// Includes <string> but uses std::vector, which only other sources of its group
// include: the headers the check shares between sources must not bring it.
#include <string>

std::vector<std::string> Names() { return {"four"}; }
