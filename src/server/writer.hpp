#pragma once
// The writing half of a client connection: a chain of completion handlers on
// the connection's strand that exists only while the outbox is waited for or
// written, so an idle connection keeps no frame for it. Its contract:
// - One write at a time. Each turn takes the bytes of every line waiting in
//   the outbox (each already followed by CR LF) and hands them to the
//   non-blocking socket in one call; what the kernel does not take at once is
//   finished under the write time-out before anything more is taken.
// - Lines queued for it while it waits idle may be written in its place by
//   the job of the delivery that queued them (DirectWriter), after the state
//   lock is released: a broadcast then costs each recipient one write and no
//   wake-up. That job holds the writer's turn meanwhile; what the kernel
//   does not take at once, and any failure, goes back to the writer on its
//   strand.
// - Its wait completes through the strand's queue, never inline, so between
//   two batches everything else queued on the strand runs: the reader and
//   the writer each run when their own event is ready, and neither keeps the
//   other from its turn.
// - A line holding CR, LF or NUL is never written: handlers never queue one,
//   and sending it would break the client's framing, so the outbox refuses it
//   and fails, and the connection ends.
// - A failed write, a write that outlasts the time-out, and an exception on
//   the way (reported like a connection task's, report_task_failure) end the
//   connection through Session::end; the reader then does the clean-up.
// - It stops once the outbox is closed or the session has ended; lines still
//   waiting are discarded, also when a delivery holds its turn (the reader's
//   clean-up drops them, Outbox::close_discarding_waiting_lines, so that
//   delivery's job finds none; a write it had already begun ends as the
//   socket lets it).

#include <memory>

namespace snakko::server {

struct Session;

void start_writer(std::shared_ptr<Session> session);

}  // namespace snakko::server
