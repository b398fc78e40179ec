/*
 * Counts the questions that went unanswered since the last answered query. The first failure of a
 * spell records when it started, and both an answered query and a broken link clear every count.
 */
#include "library/link/SilenceWatch.h"

void SilenceWatch::queryAnswered()
{
    reset();
}

void SilenceWatch::identified()
{
    if (!m_lineHeard)
        m_failures = 0;
}

bool SilenceWatch::unanswered(qint64 since, qint64 now, bool query, bool fairTime, bool lineHeard)
{
    // A new spell begins with its first failure, so its start time and whether lines were heard
    // begin afresh.
    if (m_failures == 0) {
        m_spellSince = since;
        m_lineHeard = false;
    }
    m_lineHeard = m_lineHeard || lineHeard;
    ++m_failures;
    if (query && fairTime)
        ++m_queries;
    const int questions = m_lineHeard ? LinkWaitPolicy::MinUnansweredLateLine : LinkWaitPolicy::MinUnansweredSilentLine;
    const bool gone = m_queries >= LinkWaitPolicy::UnansweredQueryLimit
        || (m_failures >= questions && now - m_spellSince >= LinkWaitPolicy::SilentSpellMs);
    if (gone)
        reset();
    return gone;
}

void SilenceWatch::reset()
{
    m_queries = 0;
    m_failures = 0;
    m_spellSince = 0;
    m_lineHeard = false;
}
