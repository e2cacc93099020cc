// Where the command writes and what it leaves behind: a folder of sheets that
// nothing planted in it can lead outside, names that are no regular files,
// runs ended by a signal or by a reader that went away, and files the user may
// not write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "command_runner.h"
#include "support/stream_builder.h"

namespace {

using clitest::cellsift;
using clitest::TempFile;
namespace fs = std::filesystem;

bool anyTemporaryIn(const std::string& dir) {
  for (const auto& name : clitest::filesIn(dir)) {
    if (name.find(".cellsift-") != std::string::npos) return true;
  }
  return false;
}

// The same in the folder and every folder in it.
bool anyTemporaryUnder(const std::string& dir) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().filename().string().find(".cellsift-") != std::string::npos) return true;
  }
  return false;
}

// Sheets "Long" (`rows` numbers) and "Short" (one 7).
std::string book(uint16_t rows = 2000) {
  std::string cells;
  for (uint16_t r = 0; r < rows; ++r) cells += biffbuild::numberRecord(r, 0, 1000.25 + r);
  return biffbuild::workbook({{"Long", cells}, {"Short", biffbuild::numberRecord(0, 0, 7)}});
}

// Ends the command `pid` with SIGKILL if it has not ended within 20 s, so that
// a command that blocks fails the test instead of hanging it.
void killIfStuck(pid_t pid) {
  for (int tries = 0; tries < 2000; ++tries) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return;
    usleep(10000);
  }
  kill(pid, SIGKILL);
}

TEST(FolderOutput, ALinkPlantedAtASheetsNameIsReplacedAndNotFollowed) {
  TempFile file(book());
  const std::string out = file.dir() + "/out";
  const std::string victim = file.dir() + "/victim";
  fs::create_directories(out);
  fs::create_directories(victim);
  clitest::writeFile(victim + "/secret", "secret\n");
  ASSERT_EQ(symlink("../victim/secret", (out + "/Long.csv").c_str()), 0);

  const auto run = cellsift({"-q", "--all-sheets", "-o", out + "/", file.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(clitest::readFile(victim + "/secret"), "secret\n");
  EXPECT_EQ(clitest::filesIn(victim), (std::set<std::string>{"secret"}));
  EXPECT_FALSE(fs::is_symlink(out + "/Long.csv"));
  EXPECT_EQ(clitest::lines(clitest::readFile(out + "/Long.csv")).size(), 2000u);
  EXPECT_EQ(clitest::filesIn(out), (std::set<std::string>{"Long.csv", "Short.csv"}));
}

TEST(FolderOutput, ALinkAtAFilesSubfolderNameIsRefusedAndTheOtherFilesGoOn) {
  TempFile file(book(), "a.xls");
  const std::string other = file.dir() + "/b.xls";
  clitest::writeFile(other, book());
  const std::string out = file.dir() + "/out";
  const std::string victim = file.dir() + "/victim";
  fs::create_directories(out);
  fs::create_directories(victim);
  ASSERT_EQ(symlink("../victim", (out + "/a").c_str()), 0);

  const auto run = cellsift({"-q", "--all-sheets", "-o", out + "/", file.path(), other});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "cellsift: cannot make the folder " + out +
                         "/a/: a symbolic link is in the way; cellsift does not follow it\n");
  EXPECT_TRUE(clitest::filesIn(victim).empty());
  EXPECT_EQ(clitest::filesIn(out + "/b"), (std::set<std::string>{"Long.csv", "Short.csv"}));
}

TEST(FolderOutput, WhatIsNoRegularFileAtASheetsNameIsRefusedWithoutWaitingAndTheOtherSheetsGoOn) {
  struct Case {
    const char* what;
    int (*make)(const char* path);
    bool (*stillThere)(const fs::path& path);
  };
  const std::vector<Case> cases = {
      {"a FIFO", [](const char* path) { return mkfifo(path, 0600); },
       [](const fs::path& path) { return fs::is_fifo(path); }},
      {"a folder", [](const char* path) { return mkdir(path, 0700); },
       [](const fs::path& path) { return fs::is_directory(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile file(book());
    const std::string out = file.dir() + "/out";
    fs::create_directories(out);
    ASSERT_EQ(c.make((out + "/Long.csv").c_str()), 0);
    clitest::Setup setup;
    setup.whileRunning = killIfStuck;
    const auto run = cellsift({"-q", "--all-sheets", "-o", out + "/", file.path()}, setup);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "cellsift: cannot write " + out +
                           "/Long.csv: it is no regular file; cellsift leaves it as it is\n");
    EXPECT_TRUE(c.stillThere(out + "/Long.csv"));
    EXPECT_EQ(clitest::readFile(out + "/Short.csv"), "7\n");
    EXPECT_FALSE(anyTemporaryIn(out));
  }
}

TEST(FolderOutput, AFolderMadeForAFileThatGaveNoSheetIsRemovedAgain) {
  TempFile file("just text\n", "notes.xls");
  const std::string good = file.dir() + "/good.xls";
  clitest::writeFile(good, book());

  // The folder given, with the parents the run made for it.
  const auto alone = cellsift({"-q", "--all-sheets", "-o", file.dir() + "/out/in/a/", file.path()});
  EXPECT_EQ(alone.status, 2);
  EXPECT_FALSE(clitest::exists(file.dir() + "/out"));

  // A file's own folder among several; the folder given stays, as it holds the others.
  const auto several = cellsift({"-q", "--all-sheets", "-o", file.dir() + "/many/", file.path(), good});
  EXPECT_EQ(several.status, 2);
  EXPECT_EQ(clitest::filesIn(file.dir() + "/many"), (std::set<std::string>{"good"}));

  // A folder that was there before stays, empty or not.
  fs::create_directories(file.dir() + "/kept");
  EXPECT_EQ(cellsift({"-q", "--all-sheets", "-o", file.dir() + "/kept/", file.path()}).status, 2);
  EXPECT_TRUE(fs::is_directory(file.dir() + "/kept"));
}

TEST(FolderOutput, AnInputAtASheetsFileNameAmongManyFilesIsNotWrittenOver) {
  TempFile file(book(), "a.xls");
  const std::string out = file.dir() + "/out";
  fs::create_directories(out + "/a");
  const std::string input = out + "/a/Short.csv";  // a workbook of that name, given as an input
  clitest::writeFile(input, book());
  std::vector<std::string> args{"-q", "--all-sheets", "-o", out + "/", file.path()};
  for (int i = 0; i < 20; ++i) {
    const std::string other = file.dir() + "/other" + std::to_string(i) + ".xls";
    clitest::writeFile(other, book());
    args.push_back(other);
  }
  args.push_back(input);
  const auto run = cellsift(args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "cellsift: " + input + " is an input file; cellsift does not write over its input\n");
  EXPECT_EQ(clitest::readFile(input), book());
  EXPECT_EQ(clitest::readFile(out + "/other19/Short.csv"), "7\n");
}

TEST(FolderOutput, StandardInputAmongOtherFilesWritesIntoAFolderNamedStdin) {
  TempFile file(book());
  const std::string out = file.dir() + "/out/";
  const auto run = cellsift({"-q", "--all-sheets", "-o", out, "-", file.path()}, {}, file.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(clitest::filesIn(out), (std::set<std::string>{"stdin", "book"}));
  EXPECT_EQ(clitest::readFile(out + "stdin/Short.csv"), "7\n");
}

TEST(OutputDash, IsStandardOutputAndNoFileNamedDash) {
  TempFile file(book());
  const std::vector<std::vector<std::string>> calls = {
      {"-o", "-", file.path(), "Short"},
      {"-q", "--all-sheets", "-o", "-", file.path()},
  };
  for (const auto& args : calls) {
    SCOPED_TRACE(args[1]);
    const auto run = cellsift(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("7\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::symlink_status("-")));
  }
}

// The signals that end a process by default and that a user or a limit sends
// to end a run: each removes the temporary file being written and ends the
// command by the same signal. The command is held where a temporary file is
// there: at the open of a workbook while the list of names (-o FILE) is
// written, and before a sheet's file of -o DIR/ is renamed into place, whole.
TEST(Signals, EachEndingSignalRemovesTheTemporaryFileAndEndsTheCommandByThatSignal) {
  struct Form {
    const char* pause;
    std::vector<std::string> args;  // after them, the workbook twice
    const char* written;            // what it writes, in the workbook's folder
  };
  const Form forms[] = {
      {"CELLSIFT_TEST_PAUSE_AFTER_OPEN", {"--names", "-o", "names.txt"}, "names.txt"},
      {"CELLSIFT_TEST_PAUSE_BEFORE_COMMIT", {"--all-sheets", "-o", "out/"}, "out"},
  };
  for (const Form& form : forms) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU}) {
      SCOPED_TRACE(std::string(form.written) + ", signal " + std::to_string(signal));
      TempFile file(book());
      const std::string fifo = file.dir() + "/pause";
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      bool temporarySeen = false;
      clitest::Setup setup;
      setup.env = {std::string(form.pause) + "=" + fifo};
      setup.mayEndBySignal = true;
      setup.whileRunning = [&](pid_t pid) {
        const int fd = clitest::openWhenTheCommandWaits(fifo, pid);
        ASSERT_GE(fd, 0) << "the command did not wait where a temporary file is there";
        temporarySeen = anyTemporaryUnder(file.dir());
        kill(pid, signal);
        killIfStuck(pid);
        close(fd);
      };
      std::vector<std::string> args = form.args;
      args.back() = file.dir() + "/" + args.back();
      args.insert(args.end(), {file.path(), file.path()});
      const auto run = cellsift(args, setup);
      EXPECT_TRUE(temporarySeen);
      EXPECT_EQ(run.status, 128 + signal);
      EXPECT_FALSE(anyTemporaryUnder(file.dir()));
      EXPECT_FALSE(clitest::exists(file.dir() + "/names.txt"));
    }
  }
}

TEST(Signals, AReaderThatWentAwayEndsTheCommandQuietlyWithStatusTwo) {
  TempFile file(book(30000));  // far more than a pipe holds
  clitest::Setup setup;
  setup.closedPipeOutput = true;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{file.path(), "Long"}, {"--all-sheets", file.path()}}) {
    const auto run = cellsift(args, setup);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "");
  }
}

// The user the tests run the command as when they run as root: nobody.
constexpr int kNobody = 65534;

TEST(OutputFile, AFileTheUserMayNotWriteIsRefusedAsTheShellRefusesIt) {
  TempFile file(book());
  ASSERT_EQ(chmod(file.dir().c_str(), 0777), 0);  // the folder itself writable
  ASSERT_EQ(chmod(file.path().c_str(), 0644), 0);
  const std::string target = file.dir() + "/kept.csv";
  clitest::writeFile(target, "kept\n");
  ASSERT_EQ(chmod(target.c_str(), 0444), 0);
  clitest::Setup setup;
  if (geteuid() == 0) {
    // Root writes any file; the user that owns a file of mode 0444 does not.
    ASSERT_EQ(chown(target.c_str(), kNobody, kNobody), 0);
    setup.user = kNobody;
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-o", target, file.path(), "Short"},
                                               {"-o", file.dir() + "/", "--all-sheets", file.path()}}) {
    // The second: the folder's file for sheet "Short" is the same one.
    if (args[1] != target) {
      ASSERT_EQ(rename(target.c_str(), (file.dir() + "/Short.csv").c_str()), 0);
    }
    const std::string shown = args[1] == target ? target : file.dir() + "/Short.csv";
    const auto run = cellsift(args, setup);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cellsift: cannot write " + shown + ": Permission denied\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(clitest::readFile(shown), "kept\n");
    EXPECT_FALSE(anyTemporaryIn(file.dir()));
  }
}

TEST(OutputFile, AFileReplacedByRootKeepsItsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "only root gives a file to another user";
  TempFile file(book());
  const std::string target = file.dir() + "/theirs.csv";
  clitest::writeFile(target, "old\n");
  ASSERT_EQ(chown(target.c_str(), 1234, 5678), 0);
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  EXPECT_EQ(cellsift({"-o", target, file.path(), "Short"}).status, 0);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(clitest::readFile(target), "7\n");
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
