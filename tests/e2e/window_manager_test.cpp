// The built program under a real window manager (openbox) on a virtual X server (Xvfb): the tool
// bar's frame, title bar included, is at (1, 0) of the screen, as the window asks, and not its
// client area with the title bar above the screen. The frame is read back as the window manager
// made it (xwininfo); skipped only when no X server can be started here.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/WaitFor.h"
#include "tools/kalmir-sim/KalmirSim.h"

#ifndef QUILLET_PROGRAM
#error "QUILLET_PROGRAM must name the quillet program"
#endif

namespace {

using namespace std::chrono_literals;
using testsupport::ChildOptions;
using testsupport::ChildProcess;

constexpr char kToolBarTitle[] = "Quillet +  |  3        (Light)";

// What xwininfo says, with these arguments; empty when it fails.
std::string XWinInfo(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/xwininfo");
  const auto r = ChildProcess(std::move(args)).Finish(10s);
  return r.code == 0 ? r.out : std::string();
}

// A "name: value" field of xwininfo's answer.
std::optional<std::string> Field(const std::string& info, const std::string& name) {
  const std::regex line("\\n\\s*" + name + ":\\s*([^\\n]*)");
  std::smatch m;
  if (!std::regex_search(info, m, line)) return std::nullopt;
  return m[1].str();
}

struct Frame {
  std::string id;  // the frame window the window manager put around the tool bar
  int x = 0, y = 0;
  bool viewable = false;
};

// The tool bar's frame: the window under the root that holds the tool bar's window.
std::optional<Frame> ToolBarFrame() {
  const std::string client = XWinInfo({"-name", kToolBarTitle});
  std::smatch m;
  const std::regex window("xwininfo: Window id: (0x[0-9a-f]+)");
  if (!std::regex_search(client, m, window)) return std::nullopt;
  std::string current = m[1].str();
  for (int depth = 0; depth < 8; ++depth) {
    const std::string tree = XWinInfo({"-tree", "-id", current});
    const std::regex parent("Parent window id: (0x[0-9a-f]+)( \\(the root window\\))?");
    if (!std::regex_search(tree, m, parent)) return std::nullopt;
    if (m[2].matched) break;  // current is a child of the root: the frame
    current = m[1].str();
  }
  const std::string info = XWinInfo({"-frame", "-id", current});
  const auto x = Field(info, "Absolute upper-left X");
  const auto y = Field(info, "Absolute upper-left Y");
  const auto state = Field(info, "Map State");
  if (!x || !y || !state) return std::nullopt;
  return Frame{current, std::stoi(*x), std::stoi(*y), *state == "IsViewable"};
}

class WindowManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The X server picks a free display and says which once it accepts connections.
    ChildOptions quiet;
    quiet.read_stderr = false;
    xvfb_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp"},
        quiet);
    std::string display;
    if (!xvfb_->Started() || !xvfb_->ReadLine(&display, 20s) || display.empty()) {
      GTEST_SKIP() << "no X server (Xvfb) could be started";
    }
    ::setenv("DISPLAY", (":" + display).c_str(), 1);
    openbox_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"}, quiet);
    ASSERT_TRUE(openbox_->Started());
    // The window manager runs once it has announced itself on the root window.
    ASSERT_TRUE(testsupport::WaitFor(
        [] {
          const auto r =
              ChildProcess({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).Finish(10s);
          return r.out.find("window id") != std::string::npos;
        },
        30s));

    kalmir::SimOptions options;
    sim_ = std::make_unique<kalmir::KalmirSim>(options);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    dir_ =
        std::filesystem::path(::testing::TempDir()) / ("quillet-wm-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QUILLET_COM2", sim_->SlavePath().c_str(), 1);
    // Under AddressSanitizer: the keyboard library the xcb platform loads (libxkbcommon-x11)
    // hands strndup a buffer without a closing NUL, which the strict string check takes for an
    // overflow inside the system's library; the program started here runs without that check.
    if (const char* asan = std::getenv("ASAN_OPTIONS"); asan != nullptr && *asan != '\0') {
      ::setenv("ASAN_OPTIONS", (std::string(asan) + ":strict_string_checks=0").c_str(), 1);
    }
  }
  void TearDown() override {
    program_.reset();  // SIGTERM, as the session ends it
    openbox_.reset();
    xvfb_.reset();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("QUILLET_COM2");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::unique_ptr<ChildProcess> xvfb_, openbox_, program_;
  std::unique_ptr<kalmir::KalmirSim> sim_;
  std::filesystem::path dir_;
};

TEST_F(WindowManagerTest, TheToolBarsFrameIsAtTheTopLeftOfTheScreen) {
  ChildOptions options;
  options.cwd = dir_.string();
  options.read_stderr = false;
  options.stop_signal = SIGTERM;
  program_ = std::make_unique<ChildProcess>(std::vector<std::string>{QUILLET_PROGRAM}, options);
  ASSERT_TRUE(program_->Started());

  std::optional<Frame> frame;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        frame = ToolBarFrame();
        return frame && frame->viewable;
      },
      60s))
      << "the tool bar was not shown";
  // The window manager has placed it; a frame that is still moving settles within the wait.
  testsupport::WaitFor(
      [&] {
        frame = ToolBarFrame();
        return frame && frame->x == 1 && frame->y == 0;
      },
      5s);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->x, 1) << "frame " << frame->id;
  EXPECT_EQ(frame->y, 0) << "frame " << frame->id << ": its title bar is above the screen";
}

}  // namespace
