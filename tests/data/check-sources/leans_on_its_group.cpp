// Includes <string> but uses std::vector, which only other sources of its group
// include: the headers the check shares between sources must not bring it. Its own
// mentions of <vector> below include nothing, and must not count as an include.
#include <string>
/* #include <vector> */
const char* kNotAnInclude = R"x(
#include <vector>
)x";
#if 0
#include <vector>
#endif

std::vector<std::string> Names() { return {"four"}; }
