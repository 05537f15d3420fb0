// The team that takes whole sequences in turn: every sequence run exactly
// once at every thread count, in order by a thread alone, each on a part the
// team has; and the stop on an interrupt, after which no thread takes another
// sequence and the call returns 1.
#include "sequence_team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace {

struct Record {
    std::vector<std::atomic<int>> runs;
    std::vector<int32_t> order;          // with one part: the sequences as taken
    std::vector<int32_t> partOf;         // the part that ran each sequence
    std::atomic<int> badParts{0};        // a part or parts outside the team's
    std::atomic<int> started{0};         // sequences begun
    int32_t stopAt = -1;                 // pending once more than this many sequences have begun
    int64_t workEach = 1;                // the work each sequence reports
    explicit Record(int32_t sequences) : runs(sequences), partOf(sequences, -1) {}
};

int recordSequence(void *context, int32_t n, int32_t part, int32_t parts, StopChecks *checks)
{
    Record *record = static_cast<Record *>(context);
    record->started.fetch_add(1);
    record->runs[n].fetch_add(1);
    record->partOf[n] = part;
    if (part < 0 || part >= parts || parts < 1)
        record->badParts.fetch_add(1);
    if (parts == 1)
        record->order.push_back(n);
    return stopChecksAfter(checks, record->workEach);
}

int pendingFrom(void *context)
{
    Record *record = static_cast<Record *>(context);
    return record->stopAt >= 0 && record->started.load() > record->stopAt;
}

TEST(SequenceTeam, RunsEverySequenceOnceAtEveryThreadCount)
{
    for (int32_t sequences : {1, 2, 7, 100}) {
        for (int32_t parts : {1, 2, 3, 8}) {
            Record record(sequences);
            EXPECT_EQ(sequenceTeamRun(recordSequence, &record, sequences, parts, nullptr), 0);
            for (int32_t n = 0; n < sequences; ++n)
                EXPECT_EQ(record.runs[n].load(), 1) << sequences << " sequences, " << parts << " parts, n = " << n;
            EXPECT_EQ(record.badParts.load(), 0);
            if (parts == 1) {
                ASSERT_EQ((int32_t)record.order.size(), sequences);
                for (int32_t n = 0; n < sequences; ++n)
                    EXPECT_EQ(record.order[n], n);
            }
        }
    }
}

// A sequence whose work reaches a check with the interrupt pending stops its
// thread and the team: every thread then begins at most the one sequence it
// had taken.
TEST(SequenceTeam, StopsAtAPendingInterrupt)
{
    for (int32_t parts : {1, 4}) {
        const int32_t sequences = 1000;
        Record record(sequences);
        record.stopAt = 10;
        record.workEach = STOP_CHECK_WORK;  // every sequence polls
        InterruptPoll interrupt{pendingFrom, &record};
        EXPECT_EQ(sequenceTeamRun(recordSequence, &record, sequences, parts, &interrupt), 1) << parts;
        EXPECT_GT(record.started.load(), record.stopAt) << parts;
        EXPECT_LE(record.started.load(), record.stopAt + parts) << parts;
    }
}

// No interrupt, or one never pending, lets every sequence run.
TEST(SequenceTeam, RunsToTheEndWithoutAPendingInterrupt)
{
    Record record(50);
    record.workEach = STOP_CHECK_WORK;
    InterruptPoll never{pendingFrom, &record};
    EXPECT_EQ(sequenceTeamRun(recordSequence, &record, 50, 3, &never), 0);
    EXPECT_EQ(record.started.load(), 50);
}

}  // namespace
