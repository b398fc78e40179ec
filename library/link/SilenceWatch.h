#pragma once

#include "library/link/LinkWaitPolicy.h"

#include <QtGlobal>

// When the controller is taken for gone, so the link breaks once: it counts what the controller
// failed to answer, not how often the link had to put the line back in step.
//
// Two signs, either enough:
// - UnansweredQueryLimit queries in a row that had their fair time and got no whole reply in time
//   (a controller that still names itself but answers no query, or answers only past the limit);
// - a spell of at least SilentSpellMs in which nothing asked was answered in time: no query, and
//   no resynchronisation's identification on a clean line (silence, dribble, garbage, answers only
//   past the limit). A line that brought whole lines, too late, shows its trouble in every
//   question, and needs MinUnansweredLateLine questions; one that brought none may have lost a few
//   answers, and needs MinUnansweredSilentLine.
// A query answered in time ends both; an identification that settles a resynchronisation on a
// clean line ends the spell only.
//
// One answer in ten lost, identifications included, costs a query, never the link: the spell
// needs every identification asked after it lost too, and the count eight lost queries in a row.
class SilenceWatch {
public:
    // A query was answered in time.
    void queryAnswered();
    // A resynchronisation was settled in time by an identification on a clean line. It ends the
    // spell unless whole lines came late in it: the identification may then be an earlier
    // request's, come as late as they do.
    void identified();
    // A question asked at since got no answer in time by now: a query (fairTime: it had its fair
    // time) or a resynchronisation's identification request; lineHeard: a whole line came
    // meanwhile, too late or to another question. True when the link is to break; the watch then
    // starts over.
    bool unanswered(qint64 since, qint64 now, bool query, bool fairTime, bool lineHeard);

    // Two questions in a row went unanswered and no whole line came since: a resynchronisation
    // now asks again while the line stays silent, so that a silent controller is found within
    // seconds however seldom the program asks. A single lost answer costs one question, as it
    // always has; a line that answers late is not asked more, as each question would only queue
    // behind the late answers.
    bool asksAgain() const { return m_failures >= 2 && !m_lineHeard; }

    void reset();

private:
    int m_queries = 0;
    int m_failures = 0;
    qint64 m_spellSince = 0;
    bool m_lineHeard = false;
};
