#pragma once
// An Xvfb display of our own, on a display number Xvfb finds free itself.
#include <memory>
#include <string>

#include "app/e2e/child_process.h"

namespace zephra::e2e {

class VirtualDisplay {
 public:
  VirtualDisplay(int width = 1280, int height = 960);
  ~VirtualDisplay();
  const std::string& name() const { return name_; }  // e.g. ":42"

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
};

}  // namespace zephra::e2e
