// What the command does when a job goes wrong around it: an output that cannot
// be written whole, an output that names the input, an input cut while it is
// read, and the host's own out-of-memory error with the plug-in's blocks live.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "command_runner.h"
#include "ole2_writer.h"
#include "support/stream_builder.h"

namespace {

using clitest::cellsift;
using clitest::TempFile;
namespace fs = std::filesystem;

using clitest::filesIn;
using clitest::openWhenTheCommandWaits;

// A sheet of 2,000 numbers: its CSV is some 10 KB.
std::string longBook() {
  std::string cells;
  for (uint16_t r = 0; r < 2000; ++r) cells += biffbuild::numberRecord(r, 0, 1000.25 + r);
  return biffbuild::workbook({{"Long", cells}, {"Short", biffbuild::numberRecord(0, 0, 7)}});
}

TEST(OutputFile, AFailedWriteLeavesTheFileAsItWasAndNoTemporaryFile) {
  TempFile file(longBook());
  const std::string target = file.dir() + "/existing.csv";
  clitest::writeFile(target, "kept\n");
  clitest::Setup limited;
  limited.fileSizeLimit = 4096;
  const auto cut = cellsift({"-o", target, file.path(), "Long"}, limited);
  EXPECT_EQ(cut.status, 2);
  EXPECT_EQ(cut.err, "cellsift: cannot write " + target + ": File too large\n");
  EXPECT_EQ(clitest::readFile(target), "kept\n");
  EXPECT_EQ(filesIn(file.dir()), (std::set<std::string>{"book.xls", "existing.csv"}));

  // Under the same limit a short sheet replaces the file whole, and a long one
  // without the limit does.
  EXPECT_EQ(cellsift({"-o", target, file.path(), "Short"}, limited).status, 0);
  EXPECT_EQ(clitest::readFile(target), "7\n");
  EXPECT_EQ(cellsift({"-o", target, file.path(), "Long"}).status, 0);
  EXPECT_EQ(clitest::lines(clitest::readFile(target)).size(), 2000u);
  EXPECT_EQ(filesIn(file.dir()), (std::set<std::string>{"book.xls", "existing.csv"}));
}

TEST(OutputFile, AReplacedFileKeepsItsPermissionsAndALinkStaysALink) {
  TempFile file(longBook());
  const std::string real = file.dir() + "/real.csv";
  const std::string link = file.dir() + "/link.csv";
  clitest::writeFile(real, "old\n");
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(symlink("real.csv", link.c_str()), 0);
  EXPECT_EQ(cellsift({"-o", link, file.path(), "Short"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(clitest::readFile(real), "7\n");
  struct stat st {};
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(OutputFolder, AReadOnlyFolderIsOneErrorForTheWholeRun) {
  TempFile file(biffbuild::workbook({{"A", biffbuild::numberRecord(0, 0, 1)},
                                     {"B", biffbuild::numberRecord(0, 0, 2)},
                                     {"C", biffbuild::numberRecord(0, 0, 3)}}));
  const std::string other = file.dir() + "/other.xls";
  clitest::writeFile(other, clitest::readFile(file.path()));
  const std::string folder = file.dir() + "/out/";
  fs::create_directory(folder);
  ASSERT_EQ(chmod(file.dir().c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  clitest::Setup setup;
  setup.unprivileged = true;
  const std::vector<std::vector<std::string>> runs{{"--all-sheets", "-o", folder, file.path()},
                                                   {"--all-sheets", "-o", folder, file.path(), other},
                                                   {"--exact", "--all-sheets", "-o", folder, file.path()}};
  for (const auto& args : runs) {
    const auto run = cellsift(args, setup);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "cellsift: cannot write in the folder " + folder + ": Permission denied\n");
    EXPECT_TRUE(fs::is_empty(folder));
  }
  // A file in the way of a workbook's subfolder: said once for it, not once a sheet.
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  clitest::writeFile(folder + "book", "");
  const auto blocked = cellsift({"--all-sheets", "-o", folder, file.path(), other});
  EXPECT_EQ(blocked.status, 2);
  EXPECT_EQ(blocked.err,
            "cellsift: cannot make the folder " + folder + "book/: a file of that name is in the way\n");
  EXPECT_TRUE(fs::exists(folder + "other/C.csv"));
}

TEST(OutputFile, AnOutputThatIsTheInputIsRefusedBeforeTheInputIsRead) {
  // The input is no workbook: had it been read first, the refusal would be
  // "... is a plain text file".
  TempFile file("just text\n", "book.xls");
  const std::string hardLink = file.dir() + "/same.xls";
  ASSERT_EQ(link(file.path().c_str(), hardLink.c_str()), 0);
  for (const std::string& output : {file.path(), file.dir() + "/./book.xls", hardLink}) {
    SCOPED_TRACE(output);
    const auto run = cellsift({"-o", output, file.path(), "Sheet"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "cellsift: -o " + output + " names the input file; cellsift does not write over its input\n");
    EXPECT_EQ(clitest::readFile(file.path()), "just text\n");
  }
}

TEST(InputFile, AFileCutBetweenTheOpenAndTheReadIsAnErrorNotASignal) {
  TempFile file(longBook());
  const std::string fifo = file.dir() + "/pause";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto size = fs::file_size(file.path());
  clitest::Setup setup;
  setup.env = {"CELLSIFT_TEST_PAUSE_AFTER_OPEN=" + fifo};
  // The FIFO opens once the command has opened the workbook and taken its size;
  // the command reads the workbook once the FIFO is closed.
  setup.whileRunning = [&](pid_t pid) {
    const int fd = openWhenTheCommandWaits(fifo, pid);
    ASSERT_GE(fd, 0) << "the command did not wait between the open and the read";
    fs::resize_file(file.path(), 100);
    close(fd);
  };
  const auto run = cellsift({file.path(), "Long"}, setup);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "cellsift: " + file.path() + " changed while it was read (" + std::to_string(size) +
                         " bytes when opened, 100 there to read); read it again once it is written\n");

  // A file grown meanwhile is refused the same way.
  clitest::writeFile(file.path(), longBook());
  setup.whileRunning = [&](pid_t pid) {
    const int fd = openWhenTheCommandWaits(fifo, pid);
    ASSERT_GE(fd, 0) << "the command did not wait between the open and the read";
    clitest::writeFile(file.path(), longBook() + "more");
    close(fd);
  };
  const auto grown = cellsift({file.path(), "Long"}, setup);
  EXPECT_EQ(grown.status, 2);
  EXPECT_NE(grown.err.find(" changed while it was read ("), std::string::npos) << grown.err;

  // And a file empty when opened, written meanwhile: read to its end, as a
  // file of /proc is, and held to its size and times all the same.
  clitest::writeFile(file.path(), "");
  setup.whileRunning = [&](pid_t pid) {
    const int fd = openWhenTheCommandWaits(fifo, pid);
    ASSERT_GE(fd, 0) << "the command did not wait between the open and the read";
    clitest::writeFile(file.path(), longBook());
    close(fd);
  };
  const auto written = cellsift({file.path(), "Long"}, setup);
  EXPECT_EQ(written.status, 2);
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(written.err, "cellsift: " + file.path() +
                             " changed while it was read (0 bytes when opened, then other bytes or another "
                             "size); read it again once it is written\n");
}

// A compound file cut short loses the directory entries kept past the cut:
// it is reported as cut, not as a file without a workbook stream, and exits as
// its stream cut short does.
TEST(InputFile, ACompoundFileCutShortIsReportedAsTruncated) {
  if (!clitest::canWriteOle2()) GTEST_SKIP() << "built without libgsf: no compound files to write";
  const std::string whole = clitest::ole2File({{"SummaryInformation", std::string(4096, 's')},
                                               {"Workbook", longBook()},
                                               {"DocumentSummaryInformation", std::string(4096, 'd')}});
  // And a real file, whose directory goes on in a sector past the cut.
  const std::string real = std::string(CELLSIFT_CORPUS_DIR) + "/ErrorTypes.xls";
  std::vector<std::string> cuts{whole.substr(0, whole.size() / 2), whole.substr(0, whole.size() - 512)};
  if (fs::exists(real)) cuts.push_back(clitest::readFile(real).substr(0, fs::file_size(real) / 2));
  for (const std::string& bytes : cuts) {
    SCOPED_TRACE(bytes.size());
    TempFile file(bytes);
    const auto run = cellsift({file.path(), "Long"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("cellsift: " + file.path() + " is a"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("truncated"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("without a workbook stream"), std::string::npos) << run.err;
  }
  TempFile bare(longBook().substr(0, longBook().size() / 2), "book.biff");
  EXPECT_EQ(cellsift({bare.path(), "Long"}).status, 1);
}

// The address sanitizer maps terabytes of shadow at its start, which no limit
// of the address space lets it: a command built with it cannot run under one.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(InputFile, AStreamTheSystemHasNoMemoryForIsSaidInTheCommandsOwnWords) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer cannot start under an address-space limit";
  TempFile file(longBook());
  fs::resize_file(file.path(), uintmax_t{1} << 30);  // sparse
  clitest::Setup limited;
  limited.addressSpaceLimit = 512LL << 20;
  const auto run = cellsift({file.path(), "Long"}, limited);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "cellsift: cannot read " + file.path() +
                         ": the system has no memory for its stream of 1073741824 bytes\n");
}

TEST(InputFile, MemoryThatRunsOutIsOneLineAndStatusThreeWhereverItRunsOut) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer cannot start under an address-space limit";
  // 20,000 rows of a number and a text, in a compound file and as a bare stream on standard input.
  std::string cells;
  for (uint16_t r = 0; r < 20000; ++r)
    cells +=
        biffbuild::numberRecord(r, 0, r + 0.5) + biffbuild::labelRecord(r, 1, "text " + std::to_string(r));
  const std::string stream = biffbuild::workbook({{"Data", cells}});
  TempFile file(clitest::ole2File({{"Workbook", stream}}));
  TempFile bare(stream);
  // The smallest address space in which the command starts at all (in steps of 2 MiB), then more and
  // more until the sheet is read: memory runs out in the stream's array, the host's grids and strings,
  // the command's own containers.
  clitest::Setup limited;
  limited.mayEndBySignal = true;  // below what the loader needs
  long long mib = 2;
  for (; mib < 1024; mib += 2) {
    limited.addressSpaceLimit = mib << 20;
    if (cellsift({"--version"}, limited).status == 0) break;
  }
  limited.mayEndBySignal = false;
  int outOfMemory = 0;
  for (const auto& [args, input] :
       {std::pair<std::vector<std::string>, std::string>{{file.path()}, "/dev/null"},
        {{"--exact", file.path(), "Data"}, "/dev/null"},
        {{"-"}, bare.path()}}) {
    limited.input = input;
    bool read = false;
    for (long long m = mib; m < 1024 && !read; m += 2) {
      limited.addressSpaceLimit = m << 20;
      const auto run = cellsift(args, limited);
      read = run.status == 0;
      if (read) break;
      ++outOfMemory;
      const auto lines = clitest::lines(run.err);
      EXPECT_EQ(run.status, 3) << m << " MiB: " << run.err;
      EXPECT_EQ(lines.size(), 1u) << m << " MiB: " << run.err;
      EXPECT_NE(run.err.find("memory"), std::string::npos) << m << " MiB: " << run.err;
    }
    EXPECT_TRUE(read) << args[0] << " was not read in 1 GiB";
  }
  EXPECT_GT(outOfMemory, 0);
}

TEST(InputFile, AStreamOf2GiBOrMoreIsRefusedFromItsSizeBeforeItIsRead) {
  TempFile file(longBook());
  fs::resize_file(file.path(), uintmax_t{1} << 31);  // sparse: no disk and no time to make
  const auto run = cellsift({file.path(), "Long"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "cellsift: " + file.path() +
                " is a bare BIFF stream of 2147483648 bytes; the plug-in reads streams of less than 2 GiB "
                "(2147483648 bytes), so it is not read\n");
}

// Standard input, a pipe or a device is read to its end, but never past the
// most bytes a workbook of its kind can have: a bare stream what the plug-in
// reads (/dev/zero is one, read to its 2 GiB and refused), a compound file the
// sectors its sector table numbers (the bytes after them are no part of it,
// and are not read). The address-space limit ends a command that would read on
// with the system's out-of-memory, in the command's words.
TEST(InputFile, AStreamThatNeverEndsIsReadNoFurtherThanTheMostAWorkbookCanHave) {
  clitest::Setup setup;
  if (!kAddressSanitizer) setup.addressSpaceLimit = 6LL << 30;
  const std::string refusal =
      " goes on past 2147483647 bytes; the plug-in reads streams of less than 2 GiB (2147483648 bytes), so "
      "it "
      "is not read\n";
  const auto endless = cellsift({"/dev/zero", "Sheet"}, setup);
  EXPECT_EQ(endless.status, 2);
  EXPECT_EQ(endless.out, "");
  EXPECT_EQ(endless.err, "cellsift: /dev/zero" + refusal);

  if (!clitest::canWriteOle2()) GTEST_SKIP() << "built without libgsf: no compound files to write";
  TempFile fifo("", "pipe");
  std::filesystem::remove(fifo.path());
  ASSERT_EQ(mkfifo(fifo.path().c_str(), 0600), 0);
  const std::string book = clitest::ole2File({{"Workbook", longBook()}});
  constexpr size_t kZeros = size_t{64} << 20;  // far more than a pipe holds
  size_t written = 0;
  setup.input = fifo.path();
  setup.whileRunning = [&](pid_t pid) {
    const int fd = clitest::openWhenTheCommandWaits(fifo.path(), pid);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fcntl(fd, F_SETFL, 0), 0);  // writes that wait for the reader
    const std::string zeros(65536, '\0');
    const auto previous = signal(SIGPIPE, SIG_IGN);
    const auto put = [&](const std::string& bytes) {
      for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;  // EPIPE: the command has let go of its input
        done += static_cast<size_t>(n);
        written += static_cast<size_t>(n);
      }
      return true;
    };
    if (put(book)) {
      while (written < book.size() + kZeros && put(zeros)) {
      }
    }
    signal(SIGPIPE, previous);
    close(fd);
  };
  const auto run = cellsift({"--summary", "-", "Long"}, setup);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("numbers: 2000\n"), std::string::npos) << run.out;
  EXPECT_LT(written, book.size() + kZeros) << "the command read on past the compound file's sectors";
}

// A file of /proc is of 0 bytes to stat, but not empty: it is read to its end.
TEST(InputFile, AFileOfProcIsReadToItsEndNotCalledEmpty) {
  const auto run = cellsift({"/proc/version", "Sheet"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(
      run.err,
      "cellsift: /proc/version is a plain text file, not an .xls workbook (expected an OLE2 compound file "
      "or a BIFF stream)\n");
  // A file of 0 bytes is still empty.
  TempFile empty("");
  EXPECT_EQ(cellsift({empty.path(), "Sheet"}).err,
            "cellsift: " + empty.path() +
                " is empty; expected an .xls workbook (an OLE2 compound file or a BIFF stream)\n");
}

// A compound file is read where its directory points, not front to back: a
// change between the open and the read is still reported as a change, not as
// a damaged file nor as what the new bytes are.
TEST(InputFile, ACompoundFileChangedBetweenTheOpenAndTheReadIsReportedAsChanged) {
  if (!clitest::canWriteOle2()) GTEST_SKIP() << "built without libgsf: no compound files to write";
  const std::string book = clitest::ole2File({{"Workbook", longBook()}});
  const size_t size = book.size();
  const std::string otherBytesOrSize = "then other bytes or another size";
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> change;
    std::string readable;
  };
  const std::vector<Case> cases = {
      {"cut inside its header", [](const std::string& path) { fs::resize_file(path, 100); },
       "100 there to read"},
      {"cut inside its stream", [&](const std::string& path) { fs::resize_file(path, size / 2); },
       std::to_string(size / 2) + " there to read"},
      {"grown", [&](const std::string& path) { clitest::writeFile(path, book + "more"); }, otherBytesOrSize},
      {"rewritten as text of its size",
       [&](const std::string& path) {
         const auto opened = fs::last_write_time(path);
         clitest::writeFile(path, std::string(size, 'x'));
         fs::last_write_time(path, opened + std::chrono::seconds(1));
       },
       otherBytesOrSize},
      {"rewritten as text of its size, its time of last change set back",
       [&](const std::string& path) {
         const auto opened = fs::last_write_time(path);
         clitest::writeFile(path, std::string(size, 'x'));
         fs::last_write_time(path, opened);
       },
       otherBytesOrSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile file(book);
    const std::string fifo = file.dir() + "/pause";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    clitest::Setup setup;
    setup.env = {"CELLSIFT_TEST_PAUSE_AFTER_OPEN=" + fifo};
    setup.whileRunning = [&](pid_t pid) {
      const int fd = openWhenTheCommandWaits(fifo, pid);
      ASSERT_GE(fd, 0) << "the command did not wait between the open and the read";
      c.change(file.path());
      close(fd);
    };
    const auto run = cellsift({file.path(), "Long"}, setup);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "cellsift: " + file.path() + " changed while it was read (" + std::to_string(size) +
                           " bytes when opened, " + c.readable + "); read it again once it is written\n");
  }
}

TEST(MemoryWarning, NoneAfterTheHostsOwnOutOfMemoryError) {
  // Asked by name, the sheet's name is in a block of the plug-in's while its
  // grids are made; a cell at row 65535, column 65535 makes them 32 GiB, past
  // the host's limit, and the host ends the call inside its allocator. The
  // block is the host's to take back: no warning of it.
  TempFile file(biffbuild::workbook({{"Big", biffbuild::numberRecord(65535, 65535, 1)}}));
  const auto run = cellsift({"--exact", file.path(), "Big"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("Error (standin:outOfMemory): vxCreateDoubleMatrix_730 of 34359738400 bytes", 0),
            0u)
      << run.err;
  EXPECT_EQ(clitest::lines(run.err).size(), 1u) << run.err;
  // The JSON form carries the error alone, too.
  const auto json = cellsift({"--call", file.path(), "Big"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err, "");
}

}  // namespace
