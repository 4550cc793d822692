// Tests of what a user without privileges meets: file permissions that apply to the
// test's thread even when it runs as root.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ylem::test {

// While it lives, file permissions apply to this thread even when it runs as root
// (the capabilities that bypass them are lowered); ok() is false when that fails.
class PermissionsApply {
public:
  PermissionsApply() {
    if (geteuid() != 0) {
      ok_ = true;
      return;
    }
    if (syscall(SYS_capget, &header_, saved_) != 0)
      return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    ok_ = lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~PermissionsApply() {
    if (lowered_)
      syscall(SYS_capset, &header_, saved_);
  }
  bool ok() const { return ok_; }

private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool ok_ = false, lowered_ = false;
};

} // namespace ylem::test
