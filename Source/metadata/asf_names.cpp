/*
 * Turns the name of a Windows Media attribute into the tag it is stored under, by a linear search
 * through a constant table. A result is one of three kinds: a real tag, 0 for a name without a
 * plain mapping, or kAsfNotStored for a name to be dropped. The ASF reader treats the last two
 * differently, since an attribute with tag 0 can still be kept as unhandled. Two entries also
 * depend on the caller's processUnhandledTags argument. There is no state, so calls may come in
 * any order.
 */
#include "metadata/asf_names.h"

#include "metadata/tag_readers.h"
#include "platform/text/case.h"

namespace orv {

namespace {

// Internal to the table: the lookup replaces it before returning, so callers do not see this
// value.
constexpr TagId kOnlyWithUnhandled = 0xFFFFFFFF;  // marker: the tag below applies only when kept

// An entry that gives no third value has unhandledTag 0, which is right as long as its tag is not
// the marker.
struct AsfName {
  const char16_t* name;
  TagId tag;
  TagId unhandledTag = 0;  // the tag when unhandled tags are kept, for the two that depend on it
};

// Whole names are compared, so "WM/Provider" and "WM/ProviderStyle" do not collide whatever their
// order. The entries with 0 give the same result as a name that is not listed.
constexpr AsfName kNames[] = {
    {u"WM/AlbumArtist", TAG_ALBUM_ARTIST},
    {u"Artist", TAG_ARTIST},
    {u"Author", TAG_AUTHOR},
    {u"Title", TAG_TITLE},
    {u"WM/AlbumTitle", TAG_ALBUM},
    {u"Album", TAG_ALBUM},
    {u"WM/Genre", TAG_GENRE},
    {u"Genre", TAG_GENRE},
    {u"WM/ISRC", TAG_ISRC},
    {u"WM/MCDI", kOnlyWithUnhandled, TAG_MCDI},
    {u"WM/AudioFileURL", TAG_FILE_URL},
    {u"WM/AudioSourceURL", TAG_SOURCE_URL},
    {u"WM/AuthorURL", TAG_AUTHOR_URL},
    {u"WM/Category", TAG_CATEGORY},
    {u"WM/Composer", TAG_COMPOSER},
    {u"WM/ContentDistributor", TAG_CONTENT_PROVIDER},
    {u"WM/ParentalRating", TAG_PARENTAL_RATING},
    {u"WM/ProviderRating", TAG_PROVIDER_RATING},
    {u"WM/ProviderStyle", TAG_SUBGENRE},
    {u"WM/Provider", TAG_METADATA_PROVIDER},
    {u"WM/Publisher", TAG_LABEL},
    {u"WM/SubscriptionContentID", TAG_SUBSCRIPTION_CONTENT_ID},
    {u"WM/UniqueFileIdentifier", kOnlyWithUnhandled, TAG_UNIQUE_FILE_ID},
    {u"WM/AlbumCoverURL", TAG_ALBUMCOVER_URL},
    {u"WM/SharedUserRating", TAG_RATING},
    {u"WM/SubTitle", TAG_SUBTITLE},
    {u"AverageLevel", TAG_WMA_AVERAGE_LEVEL},
    {u"PeakValue", TAG_WMA_PEAK_VALUE},
    {u"WM/MediaClassPrimaryID", TAG_MEDIACLASS_PRIMARY_ID},
    {u"WM/MediaPrimaryClassID", TAG_MEDIACLASS_PRIMARY_ID},
    {u"WM/MediaClassSecondaryID", TAG_MEDIACLASS_SECONDARY_ID},
    {u"WM/MediaSecondaryClassID", TAG_MEDIACLASS_SECONDARY_ID},
    {u"WM/WMADRCAverageReference", TAG_WMA_DRC_AVERAGE_REFERENCE},
    {u"WM/WMADRCAverageTarget", TAG_WMA_DRC_AVERAGE_TARGET},
    {u"WM/WMADRCPeakReference", TAG_WMA_DRC_PEAK_REFERENCE},
    {u"WM/WMADRCPeakTarget", TAG_WMA_DRC_PEAK_TARGET},
    {u"WM/WMCollectionGroupID", TAG_COLLECTIONGROUP_ID},
    {u"WM/WMCollectionID", TAG_COLLECTION_ID},
    {u"WM/WMContentID", TAG_CONTENT_ID},
    {u"WM/TrackNumber", TAG_TRACK_NUMBER},
    {u"TrackNumber", TAG_TRACK_NUMBER},
    {u"WM/Track", TAG_TRACK_NUMBER},
    {u"WM/Year", TAG_RELEASE_DATE},
    {u"Year", TAG_RELEASE_DATE},
    {u"Date", TAG_RELEASE_DATE},
    {u"IsVBR", TAG_IS_VBR},
    {u"WM/EncodingTime", TAG_ACQUISITION_TIME},
    {u"WM/Picture", 0},
    {u"Copyright", TAG_COPYRIGHT},
    {u"Description", TAG_COMMENT},
    {u"WM/Language", TAG_LANGUAGE},
    {u"WM/Producer", TAG_PRODUCER},
    {u"WM/Writer", TAG_WRITER},
    {u"WM/ContentGroupDescription", TAG_GROUP_DESCRIPTION},
    {u"WM/BeatsPerMinute", TAG_BPM},
    {u"WM/Conductor", TAG_CONDUCTOR},
    {u"WM/InitialKey", TAG_KEY},
    {u"WM/Mood", TAG_MOOD},
    {u"WM/Period", TAG_PERIOD},
    {u"Custom 1", TAG_CUSTOM_1},
    {u"Custom 2", TAG_CUSTOM_2},
    {u"WM/TrackTitle", TAG_DISPLAY_TITLE},
    {u"WM/Lyrics", TAG_UNSYNC_LYRICS_TEXT},
    {u"WM/Lyrics_Synchronised", TAG_SYNC_LYRICS_DATA},
    {u"WM/UserWebURL", 0},
    {u"WM/PromotionURL", 0},
    {u"WM/NapsterHeader", 0},
    {u"WM/PartOfSet", TAG_DISC_NUMBER},
    {u"WMFSDKNeeded", kAsfNotStored},
    {u"WMFSDKVersion", kAsfNotStored},
    {u"ASFLeakyBucketPairs", kAsfNotStored},
    {u"EncodedBy", kAsfNotStored},
    {u"DeviceConformanceTemplate", kAsfNotStored},
};

}  // namespace

// The first entry with an equal name decides, so a second entry for the same name would have no
// effect. A null name gives 0, like an unknown one.
TagId FindAsfAttributeTag(const char16_t* name, bool processUnhandledTags) {
  if (!name) return 0;
  for (const AsfName& entry : kNames) {
    if (!plat::text::EqualsNoCase(entry.name, name)) continue;
    // "WM/MCDI" gives TAG_MCDI when unhandled tags are kept and 0 otherwise.
    if (entry.tag == kOnlyWithUnhandled) return processUnhandledTags ? entry.unhandledTag : 0;
    return entry.tag;
  }
  return 0;
}

}  // namespace orv
