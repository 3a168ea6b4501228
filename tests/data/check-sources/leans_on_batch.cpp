// Uses std::string without including <string>.
std::string Farewell() { return "bye"; }
