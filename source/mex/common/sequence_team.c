/* Whole sequences in turn, one thread each. */
#include "sequence_team.h"

#include <stdatomic.h>

typedef struct {
    SequenceTask task;
    void *context;
    int32_t sequences;
    const InterruptPoll *interrupt;
    atomic_int stop;
    _Alignas(128) atomic_int nextSequence;
} SequenceTeam;

static void runSequences(void *context, int32_t part, int32_t parts, ParallelTeam *parallelTeam)
{
    SequenceTeam *team = (SequenceTeam *)context;
    StopChecks checks = {team->interrupt, &team->stop, parallelTeam, 0};
    for (;;) {
        int32_t n = atomic_fetch_add_explicit(&team->nextSequence, 1, memory_order_relaxed);
        if (n >= team->sequences || team->task(team->context, n, part, parts, &checks))
            break;
    }
}

int sequenceTeamRun(SequenceTask task, void *context, int32_t sequences, int32_t parts, const InterruptPoll *interrupt)
{
    SequenceTeam team;
    team.task = task;
    team.context = context;
    team.sequences = sequences;
    team.interrupt = interrupt;
    atomic_init(&team.stop, 0);
    atomic_init(&team.nextSequence, 0);
    parallelRun(runSequences, &team, parts);
    return atomic_load(&team.stop) != 0;
}
