#include "library/link/LineLedger.h"
#include "platform/kernel/MachineLock.h"

#include <gtest/gtest.h>

// What a line owes travels to the next holder of the lock in its note, which has a size limit: a
// file's worth of answers owed must pass whole, and a note that does not read must leave the line
// out of step rather than owing less.
TEST(LineLedger, WhatIsOwedPassesWholeThroughTheLocksNote)
{
    LineLedger sender;
    sender.learnIdentification(QStringLiteral("KVL410 Version 2.0"));
    sender.settle();
    for (int i = 0; i < 6000; ++i)
        sender.written(QByteArrayLiteral("1TP?\r"), true);
    sender.written(QByteArrayLiteral("VE?\r"), false);
    sender.written(QByteArrayLiteral("2TP?\r"), false);
    const QByteArray note = sender.owedText();
    EXPECT_LT(note.size(), platform::MachineLock::NoteLimit);
    EXPECT_EQ(note, QByteArrayLiteral("/6000R1I1R"));

    LineLedger taker;
    taker.learnIdentification(QStringLiteral("KVL410 Version 2.0"));
    taker.adoptOwed(note);
    EXPECT_EQ(taker.owedText(), note);

    // A note cut or spoiled owes nothing it cannot vouch for: the line is put back in step first.
    for (const QByteArray& spoiled : {QByteArrayLiteral("/6000"), QByteArrayLiteral("/R"), QByteArrayLiteral("/0R"),
                                      QByteArrayLiteral("X/1R"), QByteArrayLiteral("/99999999999R"),
                                      QByteArrayLiteral("6000R")}) {
        taker.adoptOwed(spoiled);
        EXPECT_EQ(taker.owedText(), QByteArrayLiteral("O/")) << spoiled.constData();
    }
}

// A short identification has few garbled forms, so noise repeats one now and then ("2." for
// "2.0"): that replaces no identification heard more often of late, not even across an opening that
// forgot it, after which the controller's own form is learned back. One only learned, never heard
// since, may itself be the garble: two of another form in a row replace it, and a controller that
// now names itself in the other form for good is learned within a few answers.
TEST(LineLedger, AGarbleReplacesNoIdentificationHeardMoreOftenOfLate)
{
    using Line = LineLedger::Line;
    using Heard = LineLedger::Heard;
    const auto askAndHear = [](LineLedger& ledger, const char* text) {
        ledger.written(QByteArrayLiteral("VE?\r"), false);
        const Heard heard = ledger.hear(Line{Line::Whole, QString::fromLatin1(text)});
        ledger.place(heard);
        return heard;
    };
    LineLedger heardWhole;
    heardWhole.learnIdentification(QStringLiteral("2.0"));
    heardWhole.settle();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(askAndHear(heardWhole, "2.0\r\n"), Heard::Identification);
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        EXPECT_EQ(askAndHear(heardWhole, "2.\r\n"), Heard::GarbledIdentification);
        EXPECT_EQ(askAndHear(heardWhole, "2.\r\n"), Heard::GarbledIdentification);
        EXPECT_FALSE(heardWhole.isIdentification(QStringLiteral("2.\r\n")));
        heardWhole.reopened(true);
    }
    EXPECT_EQ(askAndHear(heardWhole, "2.0\r\n"), Heard::GarbledIdentification);
    EXPECT_EQ(askAndHear(heardWhole, "2.0\r\n"), Heard::Identification);
    EXPECT_TRUE(heardWhole.isIdentification(QStringLiteral("2.0\r\n")));
    int answers = 0;
    while (!heardWhole.isIdentification(QStringLiteral("2.\r\n")) && answers < 8) {
        askAndHear(heardWhole, "2.\r\n");
        ++answers;
    }
    EXPECT_TRUE(heardWhole.isIdentification(QStringLiteral("2.\r\n")));

    LineLedger onlyLearned;
    onlyLearned.learnIdentification(QStringLiteral("2."));
    onlyLearned.settle();
    EXPECT_EQ(askAndHear(onlyLearned, "2.0\r\n"), Heard::GarbledIdentification);
    EXPECT_EQ(askAndHear(onlyLearned, "2.0\r\n"), Heard::Identification);
    EXPECT_TRUE(onlyLearned.isIdentification(QStringLiteral("2.0\r\n")));
}
