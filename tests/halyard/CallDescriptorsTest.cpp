#include <Halyard/signalling/JsonDecodingError.h>
#include <Halyard/signalling/TxCallInfo.h>
#include <Halyard/signalling/TxCallOptions.h>
#include <Halyard/signalling/TxCodecCapability.h>

#include <gtest/gtest.h>

using halyard::TxCallInfo;
using halyard::TxCallOptions;
using halyard::TxCodecCapability;

TEST(TxCallOptions, DefaultDictionaryForm)
{
    EXPECT_EQ(TxCallOptions().toDictionary(),
        (QJsonObject {{"remote_caller_id_name", "Outbound Call"}, {"audio", true}, {"video", false},
            {"useStereo", false}, {"attach", false}, {"screenShare", false}}));
}

TEST(TxCallOptions, OptionalKeysAppearWhenSetAndTheRestNever)
{
    TxCallOptions options;
    options.destinationNumber = "200";
    options.clientState = "cs";
    options.remoteCallerNumber = "555";
    options.userVariables = QJsonObject {{"a", 1}};
    options.preferredCodecs = QList<TxCodecCapability> {{"audio/PCMU", 8000}};
    const QJsonObject dictionary = options.toDictionary();
    EXPECT_EQ(dictionary["caller_id_number"], "555");
    EXPECT_EQ(dictionary["userVariables"].toObject(), QJsonObject({{"a", 1}}));
    EXPECT_EQ(dictionary.size(), 8);
}

TEST(TxCallInfo, AbsentNameAndNumberAreEmptyTexts)
{
    const TxCallInfo info {QUuid("{A0000000-0000-4000-8000-00000000000B}"), std::nullopt, std::nullopt};
    EXPECT_EQ(info.toDictionary(),
        (QJsonObject {{"callID", "a0000000-0000-4000-8000-00000000000b"}, {"caller_id_name", ""},
            {"caller_id_number", ""}}));
}

TEST(TxCodecCapability, IdAndEquality)
{
    const TxCodecCapability g722 {"audio/G722", 8000};
    EXPECT_EQ(g722.id(), "audio/G722_8000");
    EXPECT_EQ((TxCodecCapability {"audio/opus", 48000, 2}).id(), "audio/opus_48000_2");
    const TxCodecCapability withLine {"audio/G722", 8000, std::nullopt, "x=1"};
    EXPECT_EQ(withLine.id(), g722.id());
    EXPECT_NE(withLine, g722);
    EXPECT_EQ(g722, (TxCodecCapability {"audio/G722", 8000}));
}

TEST(TxCodecCapability, JsonRoundTripAndStrictDecoding)
{
    const auto pcmu
        = TxCodecCapability::fromJson({{"mimeType", "audio/PCMU"}, {"clockRate", 8000}, {"other", 1}});
    EXPECT_EQ(pcmu, (TxCodecCapability {"audio/PCMU", 8000}));
    EXPECT_EQ(pcmu.toJson(), (QJsonObject {{"mimeType", "audio/PCMU"}, {"clockRate", 8000}}));
    const TxCodecCapability opus {"audio/opus", 48000, 2, "minptime=10"};
    EXPECT_EQ(TxCodecCapability::fromJson(opus.toJson()), opus);
    EXPECT_EQ(TxCodecCapability::fromJson({{"mimeType", "a"}, {"clockRate", 1}, {"channels", QJsonValue()}})
                  .channels,
        std::nullopt);

    const QJsonObject bad[] = {
        {{"mimeType", "audio/PCMU"}},
        {{"clockRate", 8000}},
        {{"mimeType", "audio/PCMU"}, {"clockRate", "8000"}},
        {{"mimeType", "audio/PCMU"}, {"clockRate", 8000.5}},
        {{"mimeType", "audio/PCMU"}, {"clockRate", 8000}, {"channels", "2"}},
        // Out of range: never wrapped into a small number.
        {{"mimeType", "audio/PCMU"}, {"clockRate", Q_INT64_C(4294975296)}},
        {{"mimeType", "audio/PCMU"}, {"clockRate", Q_INT64_C(2147483648)}},
        {{"mimeType", "audio/PCMU"}, {"clockRate", 8000}, {"channels", Q_INT64_C(4294967298)}},
    };
    for (const QJsonObject& object : bad)
        EXPECT_THROW(TxCodecCapability::fromJson(object), halyard::JsonDecodingError);
}
