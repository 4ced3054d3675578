#pragma once

// Permission tests as root: root passes every permission check, and the README's commands run as root. Such a test
// runs its permission part in a child process that has given up root's powers, so the checks it expects are
// enforced there as for any user; as an ordinary user the part simply runs in place. The child reports its
// failures as usual (they are printed where they happen) and its exit status fails the calling test.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace MTest
{
  /// Whom the permission part runs as when the test runs as root.
  enum class Unprivileged
  {
    /// The owner of the files the test made, without any capability: a fresh user namespace, in which root's
    /// capabilities no longer reach files outside it while the owner's permission bits still apply.
    Owner,
    /// Someone else entirely (the user "nobody", 65534): for files of other users, such as system files.
    Nobody
  };

  /// Runs `part` without root's privileges: in place when the process is not root, otherwise in a child process
  /// (see Unprivileged). Fails the calling test when the part failed or privileges could not be given up.
  inline void RunWithoutPrivileges(std::function<void()> const& part, Unprivileged as = Unprivileged::Owner)
  {
    if (::geteuid() != 0)
    {
      part();
      return;
    }
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0) << "fork: " << std::strerror(errno);
    if (child == 0)
    {
      bool dropped = as == Unprivileged::Owner
                         ? ::unshare(CLONE_NEWUSER) == 0
                         : ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
                               ::setresuid(65534, 65534, 65534) == 0;
      if (!dropped || ::geteuid() == 0)
      {
        std::fprintf(stderr, "cannot give up root's privileges: %s\n", std::strerror(errno));
        std::fflush(nullptr);
        ::_exit(3);
      }
      part();
      std::fflush(nullptr);
      // _exit: the child must not run the parent's exit handlers or test tear-down.
      ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the part run without root's privileges failed (wait status " << status << "); its messages are above";
  }
} // namespace MTest
