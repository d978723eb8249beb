// The vendor's word of a station name, on organization names as the IEEE registries write
// them: readable, and different for different makers.
#include "stations/vendor_word.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

std::string WordOf(std::string_view organization) {
    return std::string(VendorWord(organization).View());
}

// Organization names copied from oui.csv, mam.csv and oui36.csv (ieee-data 20220827).
TEST(VendorWord, RealRegistryNames) {
    const struct {
        const char* organization;
        const char* word;
    } cases[] = {
        {"Intel Corporate", "Intel"},
        {"Cisco Systems, Inc", "Cisco"},
        {"Apple, Inc.", "Apple"},
        {"Dell Inc.", "Dell"},
        {"Raspberry Pi Trading Ltd", "Raspb"},  // too long to squeeze: cut
        {"TP-LINK TECHNOLOGIES CO.,LTD.", "TPLNK"},
        {"TP-Link Corporation Limited", "TPLnk"},
        {"Hewlett Packard", "Hewlt"},
        {"Hewlett Packard Enterprise", "Hewlt"},
        {"Super Micro Computer, Inc.", "Super"},
        {"Private", "Privt"},
        {"HUAWEI TECHNOLOGIES CO.,LTD", "HUAWE"},
        {"Samsung Electronics Co.,Ltd", "Samsu"},
        {"Juniper Networks", "Junpr"},
        {"NETGEAR", "NETGR"},
        {"Texas Instruments", "Texas"},  // a place, but not a leading place of the list
        {"Hon Hai Precision Ind. Co.,Ltd.", "Hon"},
        {"Xiaomi Communications Co Ltd", "Xiaom"},
        // The makers of one city, apart.
        {"SHENZHEN GONGJIN ELECTRONICS CO.,LT", "GONGJ"},
        {"Shenzhen Four Seas Global Link Network Technology Co., Ltd.", "Four"},
        {"Shenzhen Aero-Startech. Co.Ltd", "AeroS"},
        {"shenzhen lensun Communication Technology LTD", "lensn"},
        {"ShenZhen Kang Hui Technology Co.,ltd", "Kang"},
        {"SHEN ZHEN TTK TECHNOLOGY CO,LTD", "TTK"},  // the city in two words
        {"Guangzhou Shiyuan Electronics Co., Ltd.", "Shiyn"},
        {"Beijing Xiaomi Electronics Co., Ltd.", "Xiaom"},
        {"Zhejiang Dahua Technology Co., Ltd.", "Dahua"},
        {"Hangzhou Hikvision Digital Technology Co.,Ltd.", "Hikvi"},
        {"Hong Kong Bouffalo Lab Limited", "Bouff"},
        {"LUCISTECHNOLOGIES\xEF\xBC\x88SHANGHAI\xEF\xBC\x89"
         "CO.,LTD",
         "LUCIS"},
        {"The Linksys Group, Inc.", "Links"},
    };
    for (const auto& c : cases) EXPECT_EQ(WordOf(c.organization), c.word) << c.organization;
}

TEST(VendorWord, WordsAndWhatIsPassedOver) {
    const struct {
        const char* organization;
        const char* word;
    } cases[] = {
        {"D-Link Corporation", "DLink"},
        {"IBM Corp", "IBM"},
        {"3Com Europe Ltd", "3Com"},
        {"A Company", "A"},
        {"X", "X"},
        {"I-O DATA DEVICE", "IO"},
        {"A.B.C. Ltd", "ABC"},
        {"(Unknown) Maker", "Unkno"},
        {"   Mojo Networks, Inc.", "Mojo"},
        {"\tTabbed\tName", "Tabed"},
        {"--- Dashes First", "Dashs"},  // a word without letters is no word
        {"Smart Code(shenzhen)Technology Co.,Ltd", "Smart"},
        {"Technology Co., Ltd.", "Techn"},         // only generic words: the first
        {"Shenzhen Technology Co.,Ltd", "Shenz"},  // a place and generic words
        {"Acme Shenzhen Ltd", "Acme"},             // a place after the name stays out
        {"Network Shenzhen Acme", "Acme"},         // places after generic words too
        {"CO.,LTD. Acme", "Acme"},
        {"& Co", "Co"},
        {"", ""},
        {"    ", ""},
        {"---", ""},
        // Outside ASCII: letters of code page 437 are kept in it, Unicode spaces end words.
        {"Kr\xC3\xBCger &Gothe GmbH", "Kr\x81gr"},
        {"bioM\xC3\xA9rieux Italia", "bioM\x82"},
        {"Sichuan\xC2\xA0"
         "AI-Link",
         "AILnk"},
        {"Zy\xC2\xA0"
         "AI-Link",
         "Zy"},
        {"Ab\xC2\xA0"
         "AI-Link",
         "AILnk"},  // AB, a Swedish company's legal form
        {"Sz\xE2\x80\x82TONG", "Sz"},
        {"\xE2\x80\x8B"
         "ASUNG TECHNO",
         "ASUNG"},
        {"\xE6\x9D\xAD\xE5\xB7\x9E\xEF\xBC\x88HangZhou Delan", "Delan"},
        {"\xFF\xFE"
         "XY CD",
         "XY"},  // bytes that are no UTF-8 are dropped
        {"\xC3", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(WordOf(c.organization), c.word) << c.organization;
}

// Six or seven characters lose what the eye restores; longer ones are cut.
TEST(VendorWord, FittingToFive) {
    const struct {
        const char* word;
        const char* fitted;
    } cases[] = {
        {"Cisco", "Cisco"},     // fits
        {"TPLink", "TPLnk"},    // the vowel of a word with one
        {"Diretta", "Diret"},   // a doubled consonant, then a vowel after the first syllable
        {"Google", "Googl"},    // a doubled vowel stays: it is the first syllable
        {"Outdoor", "Outdr"},   // a first letter that is a vowel is no first syllable
        {"Leadfly", "Leadf"},   // nothing may go but the first syllable: cut
        {"Brother", "Broth"},   // one vowel may go, too few: cut whole
        {"Huawei", "Huawe"},    // one of a later group
        {"Motorola", "Motor"},  // eight: cut
        {"Llllllx", "Llllx"},   // doubled consonants, the first letter kept
        {"Bcdfghj", "Bcdfg"},   // no vowels at all: cut
        {"123456", "12345"},    // digits
        {"Ab\xC3\xBC"
         "cde",
         "Ab\x81"
         "cd"},  // a letter outside ASCII counts as a consonant
    };
    for (const auto& c : cases) EXPECT_EQ(WordOf(c.word), c.fitted) << c.word;
}

}  // namespace
