#pragma once
// The test double of the Windows Runtime classes for OCR and PDF rendering
// (kasanemi_winrt_double.dll beside the test executable), registered in the machine's
// registry for as long as the object lives: test prefixes only. A class the system already
// had is given back its own entry afterwards.
#include <string>
#include <vector>

namespace kasanemi::testing {

class WinrtDouble {
 public:
  WinrtDouble();
  ~WinrtDouble();
  WinrtDouble(const WinrtDouble&) = delete;
  WinrtDouble& operator=(const WinrtDouble&) = delete;

  // Every class is registered and the library is where the entries say.
  bool active() const { return _active; }

  // The classes the double answers for.
  static const std::vector<std::wstring>& classes();

 private:
  struct Value {
    std::wstring name;
    bool existed = false;
    unsigned long type = 0;
    std::vector<unsigned char> data;
  };
  struct Entry {
    std::wstring class_name;
    bool existed = false;
    std::vector<Value> values;
  };
  std::vector<Entry> _entries;
  bool _active = false;
};

}  // namespace kasanemi::testing
