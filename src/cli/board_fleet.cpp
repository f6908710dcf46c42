#include "cli/board_fleet.h"

#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>

#include "cli/board_console.h"
#include "cli/interrupt_watch.h"
#include "cli/job_output.h"
#include "cli/json_text.h"
#include "report/history_table.h"

namespace corvane::cli {
namespace {

struct Board {
  std::unique_ptr<CommandRun> run;
  std::string json;
  int status = 1;
};

std::string PortName(const PortIdentity& port) {
  return "COM" + std::to_string(port.number);
}

// The table's verdict: for an interrupted board, what its memory may hold.
std::string VerdictText(const FleetJob& job, const Board& board) {
  if (board.status == 0) return "Успешно";
  if (board.status < 128) return "Ошибка";
  const bool touched = board.run->facts().boardChanged || board.run->log().sawProgress();
  return job.changesBoard && touched ? "Прервано: память может быть стёрта"
                                     : "Прервано: память не изменялась";
}

void PrintTable(const FleetJob& job, const std::vector<Board>& boards) {
  std::vector<std::vector<std::string>> rows = {{"Порт", "Чип", "Итог", "Байт", "Время"}};
  std::string failed;
  for (const Board& board : boards) {
    const RunFacts& facts = board.run->facts();
    const uint64_t bytes = job.command == "verify" ? facts.bytesVerified : facts.bytesWritten;
    rows.push_back({PortName(board.run->port()), facts.chip.empty() ? "—" : facts.chip,
                    VerdictText(job, board), std::to_string(bytes),
                    SecondsText(board.run->seconds())});
    if (board.status == 0) continue;
    if (!failed.empty()) failed += ", ";
    failed += PortName(board.run->port());
  }
  std::printf("%s", ColumnsText(rows).c_str());
  if (!failed.empty()) std::printf("Не выполнено на: %s\n", failed.c_str());
  std::fflush(stdout);
}

void PrintJson(const FleetJob& job, const std::vector<Board>& boards, int status) {
  std::string list = "[";
  for (const Board& board : boards) {
    if (list.size() > 1) list += ',';
    list += board.json.empty() ? std::string("null") : board.json;
  }
  JsonObject json;
  json.Text("command", job.command)
      .Text("verdict", status == 0    ? "succeeded"
                       : status > 128 ? "stopped"
                                      : "failed")
      .Number("exitCode", static_cast<uint64_t>(status))
      .Text("file", job.file)
      .Raw("boards", list + "]");
  std::printf("%s\n", json.str().c_str());
  std::fflush(stdout);
}

int FleetStatus(const std::vector<Board>& boards) {
  int status = 0;
  for (const Board& board : boards) {
    if (board.status == 0) continue;
    if (InterruptWatch::Stopped()) return 128 + InterruptWatch::Signal();
    status = 1;
  }
  return status;
}

}  // namespace

int RunOnBoards(const FleetJob& job, const std::vector<PortIdentity>& ports,
                const std::function<int(CommandRun&)>& runOne) {
  // Before any thread: the watch is set up once, for every run.
  InterruptWatch::Install();
  std::vector<std::string> names;
  for (const PortIdentity& port : ports)
    names.push_back(PortName(port));
  BoardConsole console(stderr, names, job.output.quiet);
  std::vector<Board> boards(ports.size());
  for (size_t i = 0; i < ports.size(); ++i) {
    boards[i].run = std::make_unique<CommandRun>(job.command, job.output, ports[i]);
    boards[i].run->SetFile(job.file);
    boards[i].run->Share(console, i, &boards[i].json);
  }
  std::vector<std::thread> threads;
  for (Board& board : boards) {
    try {
      threads.emplace_back([&board, &runOne] { board.status = runOne(*board.run); });
    } catch (const std::system_error& error) {
      board.run->log().Problem(std::string("Не удалось запустить работу: ") + error.what());
    }
  }
  for (std::thread& thread : threads)
    thread.join();
  console.Finish();
  const int status = FleetStatus(boards);
  if (job.output.json) {
    PrintJson(job, boards, status);
  } else {
    PrintTable(job, boards);
  }
  return status;
}

}  // namespace corvane::cli
