// Real host failures, made where the host lets a test make them: limits on file size and open
// files, a read-only folder seen by an unprivileged user, and (in a private mount namespace) a full
// disk, a read-only disk and a rename across two disks. Each runs in a child process, so that a
// lowered limit, a dropped privilege or a mount never reaches the rest of the tests.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "pc/dos_error.h"
#include "pc/files.h"
#include "linux_pc/host_files.h"
#include "linux_pc/test_files_sandbox.h"

namespace keyvane {
namespace {

using files_test::ErrorOf;
using files_test::Sandbox;
namespace fs = std::filesystem;

// EXPECT_CHILD_PASSES cuts this prefix off by its length of six characters, so a change to the
// text needs a change there too.
constexpr const char kSkip[] = "skip: ";

// Runs `body` in a child process. The body returns "" when all its checks hold, a text starting
// with kSkip when the host cannot make the fault, or what went wrong.
std::string InChild(const std::function<std::string()>& body) {
  // Made before the fork so that both processes hold it. A gtest assertion failing in the child
  // would stay in the child's memory, so the outcome travels back through the pipe as plain text.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string result;
    // Nothing may escape from the body: an exception would unwind into the child's copy of the
    // test runner, which could then go on with the remaining tests a second time.
    try {
      result = body();
    } catch (const DosError& error) {
      result = "unexpected error " + std::to_string(error.number()) + " " + error.what();
    } catch (...) {
      result = "unexpected exception";
    }
    // A write may take only part of the text, so the loop goes on from `done`. The child then
    // leaves through _exit, which skips exit handlers, does not flush output buffers copied from
    // the parent, and never unwinds to the test's own objects, such as its Sandbox.
    std::size_t done = 0;
    while (done < result.size()) {
      ssize_t count = ::write(pipe_fds[1], result.data() + done, result.size() - done);
      if (count <= 0) break;
      done += static_cast<std::size_t>(count);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  // The pipe is drained before waitpid, since a child with more text than the pipe can hold would
  // block in write while the parent waited for it. The read loop ends only because the parent has
  // already closed its own write end.
  std::string result;
  char chunk[512];
  ssize_t count;
  while ((count = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0) result.append(chunk, static_cast<std::size_t>(count));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A killed child may have sent nothing, and an empty text would count as a pass, so the signal
  // is looked at before the text is returned.
  if (!WIFEXITED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status));
  return result;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, which must be the
// test itself. Anything a test does after this line is therefore left out when the child skips.
#define EXPECT_CHILD_PASSES(result)                                      \
  do {                                                                   \
    const std::string outcome = (result);                                \
    if (outcome.rfind(kSkip, 0) == 0) GTEST_SKIP() << outcome.substr(6); \
    EXPECT_EQ(outcome, "");                                              \
  } while (false)

// "" when `actual` is `expected`, else a line saying so.
std::string Check(const char* what, int actual, int expected) {
  // Failures end in a newline so that a body can append one after another and report them all in a
  // single run.
  if (actual == expected) return "";
  return std::string(what) + ": got " + std::to_string(actual) + ", want " + std::to_string(expected) + "\n";
}

// EFBIG through the file size limit, which binds root as much as anyone: a write that does not fit.
TEST(HostFaults, FileSizeLimitIsDiskFullAndClosesTheFile) {
  Sandbox sandbox;
  EXPECT_CHILD_PASSES(InChild([&]() -> std::string {
    DriveC drive(sandbox.drive());
    FileTable files(drive);
    files.OpenFile("C:\\BIG.TXT", FileMode::kWrite, 1);
    ::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored first because its default action would kill the child at the limit.
    // Ignored, it lets the write fail with EFBIG instead.
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is changed. The hard limit stays as it was, so the same struct can serve
    // again for the second limit below.
    limit.rlim_cur = 100000;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string(kSkip) + "cannot lower the file size limit";
    int error = ErrorOf([&] {
      // Even without line ends this is 998,000 bytes, nearly ten times the limit, so the failure
      // comes long before the loop is done.
      for (int i = 0; i < 1000; ++i) files.WriteFileLine(1, std::string(998, 'b'));
      files.CloseFile(1);
    });
    std::string result = Check("writing past the limit", error, kDiskFull);
    result +=
        Check("the channel after the failure", ErrorOf([&] { files.WriteFileLine(1, "x"); }), kBadFileNameOrNumber);
    // The kernel takes the part of a write that still fits and refuses the next one, so the file
    // is expected to end exactly at the limit.
    result += Check("the file's size", static_cast<int>(fs::file_size(sandbox.drive() / "BIG.TXT")), 100000);
    // The same through Close, with the buffer not yet full.
    files.OpenFile("C:\\SMALL.TXT", FileMode::kWrite, 1);
    limit.rlim_cur = 10;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // These 19 characters exceed the limit of 10, but the call stands outside ErrorOf: it must
    // only fill the buffer, since an error here would end the body as an unexpected one.
    files.WriteFileLine(1, "more than ten bytes");
    result += Check("closing past the limit", ErrorOf([&] { files.CloseFile(1); }), kDiskFull);
    // Opening channel 1 again shows that the failed close still released it. Reading is not
    // touched by the file size limit.
    result += Check("the channel after closing", ErrorOf([&] { files.OpenFile("SMALL.TXT", FileMode::kRead, 1); }), 0);
    return result;
  }));
}

// EMFILE through the open-file limit: no handle is free.
TEST(HostFaults, NoFreeHandleIsTooManyFiles) {
  Sandbox sandbox;
  EXPECT_CHILD_PASSES(InChild([&]() -> std::string {
    DriveC drive(sandbox.drive());
    FileTable files(drive);
    // Opened while descriptors are still to be had, so that the later open for reading fails for
    // want of a descriptor and not for want of the file.
    files.OpenFile("FIRST.TXT", FileMode::kWrite, 1);
    // dup returns the lowest unused descriptor number, which is the one the next open would get.
    const int lowest_free = ::dup(0);
    if (lowest_free < 0) return std::string(kSkip) + "no descriptor to probe with";
    ::close(lowest_free);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The limit is one above the highest number allowed. If 0 to 5 are in use, the probe gives 6,
    // and a limit of 6 leaves nothing to hand out, while the descriptors already open, the result
    // pipe among them, keep working.
    limit.rlim_cur = static_cast<rlim_t>(lowest_free);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string(kSkip) + "cannot lower the open-file limit";
    std::string result =
        Check("open for writing", ErrorOf([&] { files.OpenFile("SECOND.TXT", FileMode::kWrite, 2); }), kTooManyFiles);
    result +=
        Check("open for reading", ErrorOf([&] { files.OpenFile("FIRST.TXT", FileMode::kRead, 2); }), kTooManyFiles);
    // A failed open must leave nothing behind on its channel.
    result += Check("the channel stays free", static_cast<int>(files.HeldBytes(2)), 0);
    return result;
  }));
}

// Permission bits do not stop root, so as root the child first becomes an ordinary user.
TEST(HostFaults, ReadOnlyFolderAndFilesDenyAccess) {
  Sandbox sandbox;
  sandbox.Put("KEEP.TXT", "keep\r\n");
  sandbox.Put("LOCKED.TXT", "locked\r\n");
  sandbox.Put("SUB/INNER.TXT", "inner\r\n");
  // Search permission for everyone lets the child still reach the drive after it has changed user.
  // Without it the checks would be refused here, before they came to the folder they are about.
  fs::permissions(sandbox.root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(sandbox.drive() / "KEEP.TXT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(sandbox.drive() / "LOCKED.TXT", fs::perms::none);
  fs::permissions(sandbox.drive() / "SUB", fs::perms::none);
  // The folder can be listed and searched but not changed. The owner's bits count when the tests
  // run as an ordinary user, the others' bits when root has stepped down.
  fs::permissions(sandbox.drive(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  EXPECT_CHILD_PASSES(InChild([&]() -> std::string {
    if (::geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      // The user id goes last, because a process that has given up root may no longer change its
      // groups.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        return std::string(kSkip) + "running as root and cannot become an ordinary user";
      }
    }
    DriveC drive(sandbox.drive());
    FileTable files(drive);
    std::string result;
    result += Check("create in the folder", ErrorOf([&] { files.OpenFile("NEW.TXT", FileMode::kWrite, 1); }),
                    kPathFileAccessError);
    result += Check("write a read-only file", ErrorOf([&] { files.OpenFile("KEEP.TXT", FileMode::kWrite, 1); }),
                    kPathFileAccessError);
    result += Check("append to a read-only file", ErrorOf([&] { files.OpenFile("KEEP.TXT", FileMode::kAppend, 1); }),
                    kPathFileAccessError);
    result += Check("read an unreadable file", ErrorOf([&] { files.OpenFile("LOCKED.TXT", FileMode::kRead, 1); }),
                    kPathFileAccessError);
    result += Check("a folder that may not be searched",
                    ErrorOf([&] { files.OpenFile("SUB\\INNER.TXT", FileMode::kRead, 1); }), kPathFileAccessError);
    // Deleting and renaming are decided by the write permission of the folder, not by that of the
    // file.
    result += Check("delete", ErrorOf([&] { files.DeleteFile("KEEP.TXT"); }), kPathFileAccessError);
    result += Check("rename", ErrorOf([&] { files.RenameFile("KEEP.TXT", "OTHER.TXT"); }), kPathFileAccessError);
    // The one access that is allowed, which also shows that the refused opens above left channel 1
    // free.
    result += Check("read a read-only file", ErrorOf([&] {
                      files.OpenFile("KEEP.TXT", FileMode::kRead, 1);
                      if (files.ReadFileLine(1) != "keep") throw 0;
                    }),
                    0);
    return result;
  }));
  // Checked by the parent on the real folder: the refused opens must not have emptied the file,
  // nor the refused delete and rename moved it.
  EXPECT_EQ(sandbox.Get("KEEP.TXT"), "keep\r\n");
  EXPECT_FALSE(sandbox.Has("NEW.TXT"));
}

// A private mount namespace (through a user namespace where the host allows one) lets the child
// mount small tmpfs disks: really full, really read-only, and a second disk to rename onto.
std::string EnterPrivateMounts() {
  // Both ids are read before unshare, since in the new namespace they show as the overflow id
  // until the maps are written.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  // The new user namespace gives an ordinary user the right to mount inside it. The kernel refuses
  // this to a process with several threads, but a forked child has just one. The change cannot be
  // undone, so call this only inside InChild.
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    return std::string(kSkip) + "no user and mount namespace here (" + std::strerror(errno) + ")";
  }
  // The text sits in the stream's buffer until close, so the kernel's refusal shows in the
  // stream's state only after that.
  auto write_file = [](const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    return static_cast<bool>(out);
  };
  // An ordinary user may write gid_map only after setgroups is denied, so this comes first. Its
  // result is not needed: where the denial matters, the gid_map write fails too.
  write_file("/proc/self/setgroups", "deny");
  // Each map holds the id inside, the id outside and a count. For user 1000 the text is "0 1000
  // 1", which makes the child root inside the namespace and still user 1000 outside.
  if (!write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return std::string(kSkip) + "cannot map the user into the namespace";
  }
  // Stops the mounts made later from spreading to the host's own mount tree.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string(kSkip) + "cannot make the mounts private (" + std::strerror(errno) + ")";
  }
  return "";
}

std::string MountTmpfs(const fs::path& where, const char* size) {
  // The mount hides whatever the folder held before, so a test must create its files after this
  // call. For "64k" the options read "size=64k,mode=0755".
  fs::create_directories(where);
  const std::string options = std::string("size=") + size + ",mode=0755";
  if (::mount("keyvane-test", where.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    return std::string(kSkip) + "cannot mount a tmpfs (" + std::strerror(errno) + ")";
  }
  return "";
}

TEST(HostFaults, AFullDiskIsDiskFull) {
  Sandbox sandbox;
  EXPECT_CHILD_PASSES(InChild([&]() -> std::string {
    if (std::string failed = EnterPrivateMounts(); !failed.empty()) return failed;
    if (std::string failed = MountTmpfs(sandbox.drive(), "64k"); !failed.empty()) return failed;
    DriveC drive(sandbox.drive());
    FileTable files(drive);
    files.OpenFile("C:\\MACROS.BAT", FileMode::kWrite, 1);
    std::string result = Check("filling the disk", ErrorOf([&] {
                                 // 510,000 bytes of text against a disk of 65,536.
                                 for (int i = 0; i < 1000; ++i) files.WriteFileLine(1, std::string(510, 'd'));
                                 files.CloseFile(1);
                               }),
                               kDiskFull);
    result +=
        Check("the channel after the failure", ErrorOf([&] { files.WriteFileLine(1, "x"); }), kBadFileNameOrNumber);
    // A file that never fits ends the same way at Close.
    result += Check("a full disk at close", ErrorOf([&] {
                      // An empty file needs no data block on tmpfs, so it can be created on the
                      // full disk, but its few bytes need one. This relies on MACROS.BAT still
                      // holding all the space.
                      files.OpenFile("C:\\UNMAC.BAT", FileMode::kWrite, 2);
                      files.WriteFileLine(2, "@echo off");
                      files.CloseFile(2);
                    }),
                    kDiskFull);
    return result;
  }));
}

// A read-only disk binds root as well, and the error wanted differs from the one for permission
// bits: kPermissionDenied here, kPathFileAccessError in ReadOnlyFolderAndFilesDenyAccess.
TEST(HostFaults, AReadOnlyDiskIsPermissionDenied) {
  Sandbox sandbox;
  EXPECT_CHILD_PASSES(InChild([&]() -> std::string {
    if (std::string failed = EnterPrivateMounts(); !failed.empty()) return failed;
    if (std::string failed = MountTmpfs(sandbox.drive(), "64k"); !failed.empty()) return failed;
    { std::ofstream(sandbox.drive() / "MACROS.BAT") << "@echo off\r\n"; }
    // The file has to be written and closed by now, because a file still open for writing makes
    // the kernel refuse the remount as busy.
    if (::mount(nullptr, sandbox.drive().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return std::string(kSkip) + "cannot make the tmpfs read-only (" + std::strerror(errno) + ")";
    }
    DriveC drive(sandbox.drive());
    FileTable files(drive);
    std::string result;
    result += Check("create", ErrorOf([&] { files.OpenFile("NEW.TXT", FileMode::kWrite, 1); }), kPermissionDenied);
    result += Check("write", ErrorOf([&] { files.OpenFile("MACROS.BAT", FileMode::kWrite, 1); }), kPermissionDenied);
    result += Check("append", ErrorOf([&] { files.OpenFile("MACROS.BAT", FileMode::kAppend, 1); }), kPermissionDenied);
    result += Check("delete", ErrorOf([&] { files.DeleteFile("MACROS.BAT"); }), kPermissionDenied);
    result += Check("rename", ErrorOf([&] { files.RenameFile("MACROS.BAT", "UNMAC.BAT"); }), kPermissionDenied);
    result += Check("read", ErrorOf([&] {
                      files.OpenFile("MACROS.BAT", FileMode::kRead, 1);
                      if (files.ReadFileLine(1) != "@echo off") throw 0;
                    }),
                    0);
    return result;
  }));
}

TEST(HostFaults, RenameOntoAnotherDiskIsRenameAcrossDisks) {
  Sandbox sandbox;
  EXPECT_CHILD_PASSES(InChild([&]() -> std::string {
    if (std::string failed = EnterPrivateMounts(); !failed.empty()) return failed;
    if (std::string failed = MountTmpfs(sandbox.drive(), "64k"); !failed.empty()) return failed;
    // Mounted second, since the first mount would otherwise cover it. In DOS terms OTHER is just a
    // folder on C:, yet the host's rename cannot cross from one mount to the other.
    if (std::string failed = MountTmpfs(sandbox.drive() / "OTHER", "64k"); !failed.empty()) return failed;
    { std::ofstream(sandbox.drive() / "MACROS.FIX") << "new\r\n"; }
    DriveC drive(sandbox.drive());
    FileTable files(drive);
    std::string result;
    result +=
        Check("rename", ErrorOf([&] { files.RenameFile("MACROS.FIX", "OTHER\\MACROS.BAT"); }), kRenameAcrossDisks);
    // Uses the same source again, so it also depends on the failed rename having left MACROS.FIX
    // in place.
    result +=
        Check("replace", ErrorOf([&] { files.ReplaceFile("MACROS.FIX", "OTHER\\MACROS.BAT"); }), kRenameAcrossDisks);
    if (!fs::exists(sandbox.drive() / "MACROS.FIX")) result += "the file was lost\n";
    return result;
  }));
}

}  // namespace
}  // namespace keyvane
