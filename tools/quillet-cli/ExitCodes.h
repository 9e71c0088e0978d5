#pragma once
// quillet-cli's exit statuses: what a script learns from how the program ended.

namespace cli {

constexpr int kExitAnswered = 0;
constexpr int kExitNoAnswer = 1;
constexpr int kExitUsage = 2;
constexpr int kExitPort = 3;
constexpr int kExitOutput = 4;
constexpr int kExitInterrupted = 130;

}  // namespace cli
