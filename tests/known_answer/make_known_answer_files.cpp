// Writes known-answer files for all five methods into the folder given as the first argument,
// with a manifest.json that names, for each file, its method index, the password as typed, the
// hint, the plain text it holds and, for files made in one run, the batch they belong to. Into
// the folder given as the second argument it writes the cipher outputs and the password check
// that tests/data/format/ holds, with their plain texts (the compressed fixtures there come
// from the program's own compressor and are not written here).
//
// The files are built from docs/FORMAT.md alone: this program calls OpenSSL and zstd directly
// and links none of Virellock's code, so when Virellock restores these files it shows that it
// reads what FORMAT.md describes, not merely what its own writer produces. Salts and nonces are
// fixed (fresh random bytes in real files), so the output is the same on every run and the
// checked-in copies can be compared byte for byte.

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/provider.h>
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::string;

constexpr std::size_t kChunkSize = std::size_t(1) << 20;
constexpr std::size_t kFrameContentSize = std::size_t(4) << 20;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = 16;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kRc4Drop = 3072;
constexpr unsigned char kDesSelector = 1;
constexpr unsigned char kRc4Selector = 2;

// The HKDF info of each key taken from the master key.
constexpr std::string_view kCipherKeyLabel = "virellock cipher key";
constexpr std::string_view kMacKeyLabel = "virellock mac key";
constexpr std::string_view kPasswordCheckLabel = "virellock password check";

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "make_known_answer_files: %s failed\n", what);
    ERR_print_errors_fp(stderr);
    std::exit(1);
}

template <auto release> struct Releaser
{
    template <typename T> void operator()(T* object) const { release(object); }
};

template <typename T, auto release> using Owned = std::unique_ptr<T, Releaser<release>>;

using KdfContext = Owned<EVP_KDF_CTX, EVP_KDF_CTX_free>;
using MacContext = Owned<EVP_MAC_CTX, EVP_MAC_CTX_free>;
using CipherContext = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using ZstdContext = Owned<ZSTD_CCtx, ZSTD_freeCCtx>;

const unsigned char* bytesOf(std::string_view bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// OSSL_PARAM takes non-const buffers even for input; a dummy byte stands in for an empty one,
// whose data() may be null.
OSSL_PARAM octets(const char* name, std::string_view bytes)
{
    static char none = 0;
    return OSSL_PARAM_construct_octet_string(
        name, bytes.empty() ? &none : const_cast<char*>(bytes.data()), bytes.size());
}

Bytes le64(std::uint64_t value)
{
    Bytes bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// Our own library context with the default and the legacy provider: DES and RC4 are only in
// the legacy one, and loading it here leaves OpenSSL's default context alone.
class Crypto
{
public:
    Crypto() : m_context(OSSL_LIB_CTX_new())
    {
        if (!m_context)
            fail("OSSL_LIB_CTX_new");
        m_default.reset(OSSL_PROVIDER_load(m_context.get(), "default"));
        m_legacy.reset(OSSL_PROVIDER_load(m_context.get(), "legacy"));
        if (!m_default || !m_legacy)
            fail("loading the OpenSSL providers");
        m_des.reset(EVP_CIPHER_fetch(m_context.get(), "DES-CBC", nullptr));
        m_rc4.reset(EVP_CIPHER_fetch(m_context.get(), "RC4", nullptr));
        m_hmac.reset(EVP_MAC_fetch(m_context.get(), "HMAC", nullptr));
        m_scrypt.reset(EVP_KDF_fetch(m_context.get(), "SCRYPT", nullptr));
        m_hkdf.reset(EVP_KDF_fetch(m_context.get(), "HKDF", nullptr));
        if (!m_des || !m_rc4 || !m_hmac || !m_scrypt || !m_hkdf)
            fail("fetching DES-CBC, RC4, HMAC, SCRYPT and HKDF");
    }

    // The master key of a password under a scrypt salt: scrypt with N = 2^16, r = 8, p = 1,
    // the fixed parameters of every Virellock file, 32 bytes.
    Bytes master(std::string_view password, std::string_view scryptSalt) const
    {
        const KdfContext context(EVP_KDF_CTX_new(m_scrypt.get()));
        if (!context)
            fail("EVP_KDF_CTX_new");
        std::uint64_t n = std::uint64_t(1) << 16;
        std::uint32_t r = 8;
        std::uint32_t p = 1;
        const OSSL_PARAM params[] = {
            octets(OSSL_KDF_PARAM_PASSWORD, password),
            octets(OSSL_KDF_PARAM_SALT, scryptSalt),
            OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
            OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
            OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
            OSSL_PARAM_construct_end(),
        };
        Bytes out(kKeySize, '\0');
        if (EVP_KDF_derive(context.get(), reinterpret_cast<unsigned char*>(out.data()), out.size(),
                           params) != 1)
            fail("scrypt");
        return out;
    }

    // A key of one output: HKDF-SHA-256 (extract, then expand) of the master key, with the
    // output's nonce as the salt and the key's label as the info, 32 bytes.
    Bytes outputKey(std::string_view master, std::string_view nonce, std::string_view label) const
    {
        const KdfContext context(EVP_KDF_CTX_new(m_hkdf.get()));
        if (!context)
            fail("EVP_KDF_CTX_new");
        char mode[] = "EXTRACT_AND_EXPAND";
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_MODE, mode, 0),
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
            octets(OSSL_KDF_PARAM_KEY, master),
            octets(OSSL_KDF_PARAM_SALT, nonce),
            octets(OSSL_KDF_PARAM_INFO, label),
            OSSL_PARAM_construct_end(),
        };
        Bytes out(kKeySize, '\0');
        if (EVP_KDF_derive(context.get(), reinterpret_cast<unsigned char*>(out.data()), out.size(),
                           params) != 1)
            fail("HKDF");
        return out;
    }

    Bytes hmacSha256(std::string_view key, std::string_view message) const
    {
        const MacContext context(EVP_MAC_CTX_new(m_hmac.get()));
        if (!context)
            fail("EVP_MAC_CTX_new");
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_end(),
        };
        Bytes out(32, '\0');
        std::size_t written = 0;
        if (EVP_MAC_init(context.get(), bytesOf(key), key.size(), params) != 1 ||
            EVP_MAC_update(context.get(), bytesOf(message), message.size()) != 1 ||
            EVP_MAC_final(context.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                          out.size()) != 1 ||
            written != out.size())
            fail("HMAC-SHA-256");
        return out;
    }

    // DES-CBC (PKCS#7 padding only when asked) or RC4-drop[3072], through EVP_CIPHER.
    Bytes encipher(unsigned char selector, std::string_view key, std::string_view iv, bool pad,
                   std::string_view plain) const
    {
        const bool des = selector == kDesSelector;
        const CipherContext context(EVP_CIPHER_CTX_new());
        if (!context ||
            EVP_CipherInit_ex2(context.get(), des ? m_des.get() : m_rc4.get(), bytesOf(key),
                               des ? bytesOf(iv) : nullptr, 1, nullptr) != 1 ||
            EVP_CIPHER_CTX_set_padding(context.get(), pad ? 1 : 0) != 1)
            fail("cipher set-up");
        int written = 0;
        if (!des) {
            unsigned char discarded[kRc4Drop] = {};
            if (EVP_CipherUpdate(context.get(), discarded, &written, discarded, int(kRc4Drop)) != 1)
                fail("RC4 drop");
        }
        Bytes out(plain.size() + 8, '\0');
        auto* target = reinterpret_cast<unsigned char*>(out.data());
        int finalWritten = 0;
        if (EVP_CipherUpdate(context.get(), target, &written, bytesOf(plain), int(plain.size())) !=
                1 ||
            EVP_CipherFinal_ex(context.get(), target + written, &finalWritten) != 1)
            fail("enciphering");
        out.resize(std::size_t(written + finalWritten));
        return out;
    }

private:
    Owned<OSSL_LIB_CTX, OSSL_LIB_CTX_free> m_context;
    Owned<OSSL_PROVIDER, OSSL_PROVIDER_unload> m_default;
    Owned<OSSL_PROVIDER, OSSL_PROVIDER_unload> m_legacy;
    Owned<EVP_CIPHER, EVP_CIPHER_free> m_des;
    Owned<EVP_CIPHER, EVP_CIPHER_free> m_rc4;
    Owned<EVP_MAC, EVP_MAC_free> m_hmac;
    Owned<EVP_KDF, EVP_KDF_free> m_scrypt;
    Owned<EVP_KDF, EVP_KDF_free> m_hkdf;
};

// Cipher output: the scrypt salt, the output's nonce, then each 1 MiB chunk enciphered under
// its own key (HMAC-SHA-256 of the chunk's selector and index under the cipher key) and
// followed by its tag (encrypt-then-MAC with HMAC-SHA-256 over selector, index, last flag and
// ciphertext), so that chunks stand alone and none can be moved, dropped or read with the
// other cipher. The last chunk holds fewer than 1 MiB, possibly nothing. The cipher and MAC
// keys come from the master key through the nonce, so no two outputs share a key.
Bytes cipherOutput(const Crypto& crypto, unsigned char selector, std::string_view master,
                   std::string_view scryptSalt, std::string_view nonce, std::string_view plain)
{
    const Bytes cipherKey = crypto.outputKey(master, nonce, kCipherKeyLabel);
    const Bytes macKey = crypto.outputKey(master, nonce, kMacKeyLabel);
    const Bytes sel(1, char(selector));
    const std::size_t chunks = plain.size() / kChunkSize + 1;
    Bytes out = Bytes(scryptSalt) + Bytes(nonce);
    for (std::size_t i = 0; i < chunks; ++i) {
        const bool last = i + 1 == chunks;
        const std::string_view chunk =
            plain.substr(i * kChunkSize, last ? Bytes::npos : kChunkSize);
        const Bytes chunkKey = crypto.hmacSha256(cipherKey, sel + le64(i));
        const std::string_view key =
            std::string_view(chunkKey).substr(0, selector == kDesSelector ? 8 : 16);
        const std::string_view iv = std::string_view(chunkKey).substr(8, 8);
        const Bytes ciphertext =
            crypto.encipher(selector, key, iv, selector == kDesSelector && last, chunk);
        out += ciphertext;
        out += crypto.hmacSha256(macKey, sel + le64(i) + Bytes(1, last ? '\1' : '\0') + ciphertext);
    }
    return out;
}

// The compressed output: the plain text cut into pieces of exactly 4 MiB, the last one shorter
// (possibly empty), each made into one zstd frame at level 3 with a window of 2^22 bytes, the
// content size in its header and the content checksum, in one call per frame; the frames back
// to back. The program compresses its frames on worker threads, so a compressible text could
// come out as other (equally valid) bytes from another zstd release; the texts here are either
// too short to compress or random, which zstd stores as raw blocks, so their frames do not
// depend on the zstd release.
Bytes zstdFrames(std::string_view plain)
{
    const ZstdContext context(ZSTD_createCCtx());
    if (!context ||
        ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, 3)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, 22)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, 1)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1)))
        fail("zstd set-up");
    const std::size_t frames = plain.size() / kFrameContentSize + 1;
    Bytes out;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::string_view content =
            plain.substr(i * kFrameContentSize, i + 1 == frames ? Bytes::npos : kFrameContentSize);
        Bytes frame(ZSTD_compressBound(content.size()), '\0');
        const std::size_t written = ZSTD_compress2(context.get(), frame.data(), frame.size(),
                                                   content.data(), content.size());
        if (ZSTD_isError(written))
            fail("ZSTD_compress2");
        out += frame.substr(0, written);
    }
    return out;
}

// The scrypt salt, the check's own nonce, then the key the master key gives under that nonce
// for checking passwords.
Bytes passwordCheck(const Crypto& crypto, std::string_view master, std::string_view scryptSalt,
                    std::string_view nonce)
{
    return Bytes(scryptSalt) + Bytes(nonce) + crypto.outputKey(master, nonce, kPasswordCheckLabel);
}

// Each value as an 8-byte little-endian length, then its bytes.
Bytes enhancedRecord(std::string_view check, std::string_view hint, std::string_view payload)
{
    Bytes out;
    for (std::string_view value : {check, hint, payload})
        out += le64(value.size()) + Bytes(value);
    return out;
}

// Fixed salts and nonces that read as their purpose in a hex dump: the label padded with dots.
Bytes fixedBytes(std::string_view label)
{
    static_assert(kSaltSize == kNonceSize);
    if (label.size() > kSaltSize)
        fail("a salt or nonce label longer than 16 bytes");
    return Bytes(label) + Bytes(kSaltSize - label.size(), '.');
}

// A text of many numbered lines, cut to the given size; the cut falls inside a line.
Bytes linesText(std::size_t size)
{
    Bytes text;
    for (int line = 1; text.size() < size; ++line) {
        char number[16];
        std::snprintf(number, sizeof number, "%06d", line);
        text += Bytes("line ") + number + " of the chunk-boundary text 分块边界\n";
    }
    return text.substr(0, size);
}

// The multi-chunk plain text of the data-operation fixtures: one chunk and 100 bytes.
Bytes fixtureLinesText()
{
    const std::size_t size = kChunkSize + 100;
    Bytes text;
    for (int line = 0; text.size() < size; ++line) {
        const std::string number = std::to_string(line);
        text += "fixture line " + number + " 第" + number + "行\n";
    }
    return text.substr(0, size);
}

// Bytes that no compressor shrinks, the same on every run: xorshift64* from a fixed seed.
Bytes randomBytes(std::size_t size)
{
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    Bytes bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        bytes[i] = static_cast<char>((state * 0x2545F4914F6CDD1Du) >> 56);
    }
    return bytes;
}

struct Password
{
    std::string typed; // as the user types it, and as the manifest gives it
    std::string keyed; // its Unicode normal form C in UTF-8: the bytes that go into scrypt
};

struct Plain
{
    std::string file;
    Bytes bytes;
};

struct Output
{
    std::string file;
    int method; // 0 DES standard, 1 RC4 standard, 2 DES enhanced, 3 RC4 enhanced, 4 MD5 enhanced
    const Password* password;
    std::string hint;
    const Plain* plain;
    std::string batch; // files made in one run share it, and with it their scrypt salt
};

// The output's number names its nonces ("c" for the password check, "p" for the payload), and
// its scrypt salt unless it belongs to a batch, whose name names the salt instead: one scrypt
// salt per file or per batch, one nonce per use.
Bytes methodOutput(const Crypto& crypto, const Output& output, int number)
{
    const std::string id = std::to_string(100 + number).substr(1);
    const Bytes scryptSalt = fixedBytes("salt/" + (output.batch.empty() ? id : output.batch));
    const Bytes master = crypto.master(output.password->keyed, scryptSalt);
    const std::string_view plain = output.plain->bytes;
    // Methods 0 and 2 use DES, 1 and 3 RC4; method 4 only compresses.
    const unsigned char selector = output.method % 2 == 0 ? kDesSelector : kRc4Selector;
    const Bytes payload = output.method == 4 ? zstdFrames(plain)
                                             : cipherOutput(crypto, selector, master, scryptSalt,
                                                            fixedBytes("nonce/" + id + "p"), plain);
    if (output.method < 2)
        return payload; // a standard method: the bare cipher output
    const Bytes check = passwordCheck(crypto, master, scryptSalt, fixedBytes("nonce/" + id + "c"));
    return enhancedRecord(check, output.hint, payload);
}

// JSON string; combining marks are escaped so that a decomposed password shows as such.
std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c == 0xCC && i + 1 < text.size()) {
            // U+0300 to U+033F, the combining diacritical marks we use, are CC 80 to CC BF.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x",
                          0x300 + (static_cast<unsigned char>(text[i + 1]) & 0x3F));
            out += escaped;
            ++i;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

void writeFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    if (!file.good())
        fail(("writing " + path.string()).c_str());
}

void makeFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        fail(("creating " + folder.string()).c_str());
}

void writeKnownAnswerFiles(const Crypto& crypto, const std::filesystem::path& folder)
{
    // A blank and Chinese characters; the second is typed with a decomposed "é" (e followed by
    // U+0301) and keyed with the composed one, so it holds only when the reader normalises.
    const Password sesame{"open 芝麻", "open 芝麻"};
    const Password cafe{"Cafe\xCC\x81 芝麻", "Caf\xC3\xA9 芝麻"};

    // 32 bytes, a whole number of DES blocks (so DES adds a full block of padding), too short
    // for zstd to compress.
    const Plain small{"plain-small.txt", "Attack at dawn. 黎明进攻。\n"};
    const Plain empty{"plain-empty.bin", ""};
    // Exactly one chunk, so the cipher output ends with an empty last chunk; and one chunk
    // plus a few bytes.
    const Plain oneMiB{"plain-1mib.txt", linesText(kChunkSize)};
    const Plain oneMiBAndFive{"plain-1mib-and-5.txt", linesText(kChunkSize + 5)};
    // Exactly one full zstd frame's content, so the compressed output is a full frame and an
    // empty last one.
    const Plain fourMiB{"plain-4mib.bin", randomBytes(kFrameContentSize)};

    const std::vector<Output> outputs = {
        {"des-standard-small.bin", 0, &sesame, "", &small, ""},
        {"rc4-standard-small.bin", 1, &sesame, "", &small, ""},
        {"des-enhanced-small.bin", 2, &sesame, "阿里巴巴", &small, ""},
        {"rc4-enhanced-small.bin", 3, &cafe, "", &small, ""},
        {"md5-enhanced-small.bin", 4, &sesame, "ask Ali", &small, ""},
        {"des-standard-empty.bin", 0, &sesame, "", &empty, ""},
        {"rc4-standard-empty.bin", 1, &sesame, "", &empty, ""},
        {"des-enhanced-empty.bin", 2, &sesame, "空", &empty, ""},
        {"rc4-enhanced-empty.bin", 3, &sesame, "", &empty, ""},
        {"md5-enhanced-empty.bin", 4, &cafe, "", &empty, ""},
        {"des-standard-1mib.bin", 0, &sesame, "", &oneMiB, ""},
        {"rc4-standard-1mib.bin", 1, &sesame, "", &oneMiB, ""},
        {"des-standard-1mib-and-5.bin", 0, &cafe, "", &oneMiBAndFive, ""},
        {"rc4-standard-1mib-and-5.bin", 1, &cafe, "", &oneMiBAndFive, ""},
        {"md5-enhanced-4mib.bin", 4, &sesame, "两帧", &fourMiB, ""},
        // Two files encrypted in one run, with different methods: one scrypt salt between
        // them, a nonce of their own each.
        {"batch-rc4-standard.bin", 1, &cafe, "", &small, "b1"},
        {"batch-des-enhanced.bin", 2, &cafe, "一批", &oneMiBAndFive, "b1"},
    };

    makeFolder(folder);
    for (const Plain* plain : {&small, &empty, &oneMiB, &oneMiBAndFive, &fourMiB})
        writeFile(folder / plain->file, plain->bytes);
    std::string manifest = "[\n";
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const Output& output = outputs[i];
        writeFile(folder / output.file, methodOutput(crypto, output, int(i) + 1));
        manifest += "    {\"file\": " + jsonString(output.file) +
                    ", \"method\": " + std::to_string(output.method) +
                    ", \"password\": " + jsonString(output.password->typed);
        if (output.method >= 2)
            manifest += ", \"hint\": " + jsonString(output.hint);
        manifest += ", \"plain\": " + jsonString(output.plain->file);
        if (!output.batch.empty())
            manifest += ", \"batch\": " + jsonString(output.batch);
        manifest += i + 1 == outputs.size() ? "}\n" : "},\n";
    }
    writeFile(folder / "manifest.json", manifest + "]\n");
}

// The cipher outputs of EncryptData and a password check, under the password that the
// folder's fixtures.json names; each output with a scrypt salt and a nonce of its own.
void writeDataOperationFixtures(const Crypto& crypto, const std::filesystem::path& folder)
{
    const std::string_view password = "密码 Pass ";
    const std::vector<Plain> plains = {
        {"empty", ""},
        {"text", "Virellock 文件加密工具\r\nline two\n"},
        {"multichunk", fixtureLinesText()},
    };

    makeFolder(folder);
    int number = 0;
    for (const Plain& plain : plains) {
        writeFile(folder / ("plain-" + plain.file + ".bin"), plain.bytes);
        for (const unsigned char selector : {kDesSelector, kRc4Selector}) {
            // Appended rather than added: GCC 12 warns of an overlap in "f" + to_string().
            std::string id = "f";
            id += std::to_string(++number);
            const Bytes scryptSalt = fixedBytes("salt/" + id);
            const Bytes output =
                cipherOutput(crypto, selector, crypto.master(password, scryptSalt), scryptSalt,
                             fixedBytes("nonce/" + id + "p"), plain.bytes);
            const std::string prefix = selector == kDesSelector ? "des-" : "rc4-";
            writeFile(folder / (prefix + plain.file + ".bin"), output);
        }
    }
    std::string id = "f";
    id += std::to_string(++number);
    const Bytes scryptSalt = fixedBytes("salt/" + id);
    writeFile(folder / "password-check.bin",
              passwordCheck(crypto, crypto.master(password, scryptSalt), scryptSalt,
                            fixedBytes("nonce/" + id + "c")));
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_known_answer_files KNOWN_ANSWER_FOLDER FORMAT_FOLDER\n");
        return 2;
    }
    const Crypto crypto;
    writeKnownAnswerFiles(crypto, argv[1]);
    writeDataOperationFixtures(crypto, argv[2]);
    return 0;
}
