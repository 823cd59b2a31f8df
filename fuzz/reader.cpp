// The binary reader over a file of any bytes: field reads in an order chosen
// by the input, each checked against a plain model of the data (values,
// position and end flag as the reading rules say); AddressSanitizer catches
// any byte read outside the data.
// fuzz-sources: game/Classes/file/CReader.cpp game/Classes/base/ByteOrder.cpp
// fuzz-links: engine2d

#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CReader.h"

namespace {

#define CHECK(cond) do { if (!(cond)) { fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__); abort(); } } while (0)

struct Model
{
    std::vector<uint8_t> data;
    size_t pos = 0;
    bool eof = false;

    size_t left() const { return data.size() - pos; }

    // The little-endian value of n bytes, or 0 with the end flag when they
    // do not fit (the position stays).
    uint32_t take(size_t n)
    {
        if (n > left())
        {
            eof = true;
            return 0;
        }
        uint32_t v = 0;
        for (size_t i = 0; i < n; ++i)
        {
            v |= uint32_t(data[pos + i]) << (8 * i);
        }
        pos += n;
        return v;
    }

    bool readString(std::string* out)
    {
        size_t n = take(2);
        if (n == 0)
        {
            out->clear();
            return true;
        }
        out->assign(n, '\0');
        if (n > left())
        {
            eof = true;
            return false;
        }
        out->assign(reinterpret_cast<const char*>(&data[pos]), n);
        pos += n;
        return true;
    }

    std::string readLine()
    {
        size_t end = pos;
        while (end < data.size() && data[end] != '\n')
        {
            ++end;
        }
        std::string line(reinterpret_cast<const char*>(data.data()) + pos, end - pos);
        if (end < data.size())
        {
            if (!line.empty() && line[line.size() - 1] == '\r')
            {
                line.erase(line.size() - 1);
            }
            ++end;
        }
        pos = end;
        return line;
    }
};

uint32_t bitsOf(float f)
{
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return u;
}

// The file each input is written to, in the temporary folder (TMPDIR), one
// per process; it goes when the run ends (libFuzzer ends a timed run with
// exit()).
struct TempFile
{
    std::string path;
    TempFile()
    {
        const char* dir = getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_reader_" + std::to_string(getpid()) + ".bin";
    }
    ~TempFile() { remove(path.c_str()); }
};

const std::string& tempPath()
{
    static TempFile file;
    return file.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider in(bytes, size);
    Model model;
    model.data = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, in.remaining_bytes()));

    FILE* f = fopen(tempPath().c_str(), "wb");
    CHECK(f != NULL);
    CHECK(model.data.empty() || fwrite(model.data.data(), 1, model.data.size(), f) == model.data.size());
    fclose(f);

    CReader reader(tempPath());
    CHECK(reader.open());
    model.eof = model.data.empty();
    CHECK(reader.eof() == model.eof);

    while (in.remaining_bytes() > 0)
    {
        switch (in.ConsumeIntegralInRange<int>(0, 12))
        {
        case 0: CHECK(reader.readUByte() == model.take(1)); break;
        case 1: CHECK(reader.readByte() == int8_t(model.take(1))); break;
        case 2: CHECK(reader.readUShort() == model.take(2)); break;
        case 3: CHECK(reader.readShort() == int16_t(model.take(2))); break;
        case 4: CHECK(reader.readULong() == model.take(4)); break;
        case 5: CHECK(reader.readLong() == int32_t(model.take(4))); break;
        case 6: CHECK(bitsOf(reader.readFloat()) == model.take(4)); break;
        case 7: CHECK(reader.readBool() == ((model.take(1) & 1) != 0)); break;
        case 8:
        {
            std::string got, want;
            CHECK(reader.readString(got) == model.readString(&want));
            CHECK(got == want);
            break;
        }
        case 9:
        {
            std::string want;
            model.readString(&want);
            CHECK(reader.readString() == std::string(want.c_str()));
            break;
        }
        case 10:
            CHECK(reader.hasLine() == (model.left() > 0));
            CHECK(reader.readLine() == model.readLine());
            break;
        case 11:
        {
            // Sizes far past the data, products that overflow included.
            unsigned long each = in.ConsumeBool() ? in.ConsumeIntegralInRange<unsigned long>(0, 16)
                                                  : in.ConsumeIntegral<unsigned long>();
            unsigned long count = in.ConsumeIntegralInRange<unsigned long>(0, 16);
            unsigned long total = 0;
            bool fits = !__builtin_mul_overflow(each, count, &total) && total <= model.left();
            std::vector<uint8_t> dst(fits ? total : 0);
            CHECK(reader.read(dst.data(), each, count) == fits);
            if (fits)
            {
                CHECK(total == 0 || memcmp(dst.data(), &model.data[model.pos], total) == 0);
                model.pos += total;
            }
            else
            {
                model.eof = true;
            }
            break;
        }
        default:
            CHECK(reader.remaining() == model.left());
            break;
        }
        CHECK(reader.eof() == model.eof);
        CHECK(reader.remaining() == model.left());
    }
    return 0;
}
