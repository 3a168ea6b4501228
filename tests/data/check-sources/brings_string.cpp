#include <string>

std::string Greeting() { return "hello"; }
