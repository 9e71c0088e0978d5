#pragma once
// quillet-cli's commands, each on the run the start has set up: the single requests (weight,
// indicator, inputs, outputs, send; Requests.cpp), poll (Poll.cpp), check (Check.cpp), scan and
// ports (PortCommands.cpp).

#include <cstdint>
#include <vector>

#include "tools/quillet-cli/CliOptions.h"
#include "tools/quillet-cli/Run.h"

namespace cli {

// The single requests: each sends its request and ends the loop with the answer's exit status.
void Weight(Run& r);
void Indicator(Run& r);
void Inputs(Run& r);
void Outputs(Run& r);
void Send(Run& r);
// The request of outputs --set and of send, checked before the port is opened: -1 when good,
// else the exit status (the reason told).
int PrepareOutputs(Run& r);
int PrepareSend(Run& r);

// The module bytes of an I/O answer (at most four, as the window shows them).
std::vector<uint8_t> ModuleBytes(const Reply& a);

// Asks again and again until the count or an interruption, then tells the summary.
void Poll(Run& r);

// Runs the check's steps on the terminal and reports them (text or JSON, and the JUnit file when
// asked); the loop ends with 0 when every step passed, else 1.
void Check(Run& r);

// Searches the port for terminals on the loop; returns the exit status.
int Scan(Run& r);
// Listens to the line without writing to it until the time, the count or an interruption, then
// tells the summary; returns the exit status (Monitor.cpp).
int Monitor(Run& r);
// Lists the ports there now; returns the exit status.
int Ports(const cli::Options& opt);

}  // namespace cli
