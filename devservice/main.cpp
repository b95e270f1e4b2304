#include <iostream>

int main() {
  std::cerr << "rirederud-devservice: not built yet\n";
  return 1;
}
