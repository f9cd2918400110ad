#pragma once
// Conversions wait here for their turn, so that no page-call worker waits for one: the page's
// short calls (log, about, the FAQ, ocr_cancel) stay answered however many PDFs are sent. A
// few run at once, each on a thread of the queue's own that lives as long as the program (a
// worker process ends with the thread that started it); the others wait, holding only the
// path of their spooled copy.
//
// Threading: every function may be called from any thread.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kasanemi {

class OcrQueue {
 public:
  struct Job {
    std::shared_ptr<std::atomic<bool>> cancel;
    std::function<void()> run;   // on a queue thread
    std::function<void()> drop;  // instead of run, for a job cancelled while it waited
  };

  OcrQueue(int running, int waiting) : _running(running), _most_waiting(waiting) {}
  // Runs the waiting jobs, then ends the threads (the process's own queue is never destroyed).
  ~OcrQueue();
  OcrQueue(const OcrQueue&) = delete;
  OcrQueue& operator=(const OcrQueue&) = delete;

  // False (and the job untouched) when as many jobs wait as the queue holds.
  bool submit(Job job);
  // Drops the waiting jobs whose flag is set: their `drop` runs here, at once.
  void drop_cancelled();

 private:
  void work();

  const int _running;
  const int _most_waiting;
  std::mutex _lock;
  std::condition_variable _wake;
  std::deque<Job> _waiting;
  std::vector<std::thread> _threads;
  int _idle = 0;
  bool _stopping = false;
};

// The process's queue: two conversions at once (each reads its pages in parallel), sixteen
// waiting.
OcrQueue& ocr_queue();

}  // namespace kasanemi
