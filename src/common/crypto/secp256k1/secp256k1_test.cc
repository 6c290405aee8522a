#include "common/crypto/secp256k1/secp256k1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/crypto/crypto.h"
#include "common/crypto/ed25519/ed25519.h"
#include "common/crypto/secp256k1/context.h"
#include "common/crypto/secp256k1/der.h"
#include "common/crypto/secp256k1/signature.h"
#include "common/hex.h"

namespace common::crypto::secp256k1 {
namespace {

std::string unhex(std::string_view hex) {
  Result<std::string> r = Hex2Bytes(hex);
  EXPECT_TRUE(r.err.ok()) << hex;
  return r.value;
}

const Crypto& driver() {
  static const CryptoPtr d = New("secp256k1").value;
  return *d;
}

PrivKeyPtr privKey(std::string_view hex) {
  Result<PrivKeyPtr> r = driver().PrivKeyFromBytes(unhex(hex));
  EXPECT_TRUE(r.err.ok()) << hex;
  return r.value;
}

PubKeyPtr pubKey(std::string_view hex) {
  Result<PubKeyPtr> r = driver().PubKeyFromBytes(unhex(hex));
  EXPECT_TRUE(r.err.ok()) << hex;
  return r.value;
}

SignaturePtr signature(std::string_view bytes) { return driver().SignatureFromBytes(bytes).value; }

constexpr std::string_view kOne =
    "0000000000000000000000000000000000000000000000000000000000000001";
constexpr std::string_view kG =
    "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
constexpr std::string_view kN = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
constexpr std::string_view kNMinus1 =
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140";
constexpr std::string_view kHalfN =
    "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0";

// Known answers of RFC 6979 (HMAC-SHA-256) ECDSA over SHA-256 of the message, private key 1.
// The second message's raw s is above n/2, so its signature carries n - s.
struct KnownAnswer {
  std::string_view msg;
  std::string_view der;
};
constexpr KnownAnswer kKnownAnswers[] = {
    {"Satoshi Nakamoto",
     "3045022100934b1ea10a4b3c1757e2b0c017d0b6143ce3c9a7e6a4a49860d7a6ab210ee3d802202442ce9d2b9160"
     "64108014783e923ec36b49743e2ffa1c4496f01a512aafd9e5"},
    {"msg 1",
     "304402206e8bf1fbd3e2ee807cc3b6e49fea9ad38ab9e99b7f94e32f7c7a68c8f022de98022017ec5260e36103"
     "2af869290bd4d27f1e9651916bccaf5a74fd4534ebc128e4c5"},
};

TEST(Secp256k1Test, SignsTheKnownAnswers) {
  const PrivKeyPtr key = privKey(kOne);
  EXPECT_EQ(Bytes2Hex(key->PubKey()->Bytes()), kG);
  for (const KnownAnswer& ka : kKnownAnswers) {
    const SignaturePtr sig = key->Sign(ka.msg);
    EXPECT_EQ(Bytes2Hex(sig->Bytes()), ka.der) << ka.msg;
    EXPECT_TRUE(key->PubKey()->VerifyBytes(ka.msg, *sig));
  }
}

// s of a DER signature, right-aligned in 32 bytes, as hex (comparable as text).
std::string sOf(const std::string& der) {
  CompactSignature rs;
  EXPECT_TRUE(ParseDer(der, &rs));
  return Bytes2Hex(std::string(reinterpret_cast<const char*>(rs.data()) + 32, 32));
}

TEST(Secp256k1Test, SignaturesAreDeterministicLowSShortAndVerify) {
  for (int i = 0; i < 64; ++i) {
    const Result<PrivKeyPtr> gen = driver().GenKey();
    ASSERT_TRUE(gen.err.ok());
    const std::string msg = "message " + std::to_string(i);
    const SignaturePtr sig = gen.value->Sign(msg);
    const std::string der = sig->Bytes();
    EXPECT_EQ(gen.value->Sign(msg)->Bytes(), der);
    EXPECT_LE(der.size(), 71u);
    EXPECT_LE(sOf(der), kHalfN);
    const PubKeyPtr pub = gen.value->PubKey();
    EXPECT_TRUE(pub->VerifyBytes(msg, *sig));
    EXPECT_FALSE(pub->VerifyBytes(msg + ".", *sig));
    EXPECT_FALSE(privKey(kOne)->PubKey()->VerifyBytes(msg, *sig));
  }
}

TEST(Secp256k1Test, GenKeyGivesFreshRandomKeys) {
  const PrivKeyPtr a = driver().GenKey().value, b = driver().GenKey().value;
  EXPECT_EQ(a->Bytes().size(), kPrivKeySize);
  EXPECT_NE(a->Bytes(), b->Bytes());
  EXPECT_FALSE(a->Equals(*b));
}

TEST(Secp256k1Test, FromBytesChecksOnlyTheLength) {
  for (size_t len : {0, 31, 33, 64}) {
    const Result<PrivKeyPtr> r = driver().PrivKeyFromBytes(std::string(len, '\x01'));
    EXPECT_EQ(r.value, nullptr);
    EXPECT_EQ(r.err, ErrInvalidPrivKeyByte);
    EXPECT_EQ(r.err.message(), "invalid priv key byte");
  }
  for (size_t len : {0, 32, 34, 65}) {
    const Result<PubKeyPtr> r = driver().PubKeyFromBytes(std::string(len, '\x04'));
    EXPECT_EQ(r.value, nullptr);
    EXPECT_EQ(r.err, ErrInvalidPubKeyByte);
    EXPECT_EQ(r.err.message(), "invalid pub key byte");
  }
  // 33 bytes that are no point are still taken; they fail when verifying.
  EXPECT_TRUE(driver().PubKeyFromBytes(std::string(33, '\x04')).err.ok());
  for (std::string_view b : {std::string_view(), std::string_view("\x30\x00", 2)}) {
    const Result<SignaturePtr> r = driver().SignatureFromBytes(b);
    ASSERT_TRUE(r.err.ok());
    EXPECT_EQ(r.value->Bytes(), b);
  }
}

TEST(Secp256k1Test, OnlyCompressedCurvePointsVerify) {
  const std::string msg = "Satoshi Nakamoto";
  const SignaturePtr sig = signature(unhex(kKnownAnswers[0].der));
  const std::string x = std::string(kG.substr(2));
  struct Case {
    const char* what;
    std::string key;
    bool verifies;
  };
  const Case cases[] = {
      {"G", std::string(kG), true},
      {"G with the other parity", "03" + x, false},  // a valid point, -G
      {"prefix 00", "00" + x, false},
      {"prefix 01", "01" + x, false},
      {"prefix 04", "04" + x, false},
      {"prefix 05", "05" + x, false},
      {"prefix 06 (hybrid)", "06" + x, false},
      {"prefix 07 (hybrid)", "07" + x, false},
      {"prefix ff", "ff" + x, false},
      {"X not on the curve", "02" + std::string(63, '0') + "5", false},
      // 1 is on the curve; p + 1 is the same field element, written unreduced.
      {"X = p + 1", "02fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc30", false},
      {"33 zero bytes", std::string(66, '0'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pubKey(c.key)->VerifyBytes(msg, *sig), c.verifies) << c.what;
  }
  // The X = p + 1 case fails on the range of X alone: X = 1 is a point.
  secp256k1_pubkey point;
  const std::string one = unhex("02" + std::string(63, '0') + "1");
  EXPECT_EQ(secp256k1_ec_pubkey_parse(Context(), &point,
                                      reinterpret_cast<const unsigned char*>(one.data()), 33),
            1);
}

// 30 L 02 len(r) r 02 len(s) s for raw DER integer contents given as bytes.
std::string derOf(const std::string& r, const std::string& s) {
  std::string body = std::string("\x02", 1) + static_cast<char>(r.size()) + r + '\x02' +
                     static_cast<char>(s.size()) + s;
  return std::string("\x30", 1) + static_cast<char>(body.size()) + body;
}

// n - s for a 32-byte big-endian s.
std::string negate(const std::string& s) {
  const std::string n = unhex(kN);
  std::string out(32, '\0');
  int borrow = 0;
  for (int i = 31; i >= 0; --i) {
    int d = static_cast<uint8_t>(n[i]) - static_cast<uint8_t>(s[i]) - borrow;
    borrow = d < 0;
    out[i] = static_cast<char>(d + (borrow ? 256 : 0));
  }
  return out;
}

TEST(Secp256k1Test, VerificationFollowsTheDerRulesAndAcceptsHighS) {
  const PrivKeyPtr key = privKey(kOne);
  const PubKeyPtr pub = key->PubKey();
  const std::string msg = "Satoshi Nakamoto";
  const std::string good = key->Sign(msg)->Bytes();
  CompactSignature rs;
  ASSERT_TRUE(ParseDer(good, &rs));
  const std::string r(reinterpret_cast<const char*>(rs.data()), 32);
  const std::string s(reinterpret_cast<const char*>(rs.data()) + 32, 32);
  const std::string zero(1, '\0');
  std::string long_l = good;
  long_l[1] = static_cast<char>(long_l[1] + 1);
  struct Case {
    const char* what;
    std::string sig;
    bool verifies;
  };
  const Case cases[] = {
      {"as signed", good, true},
      {"high S (n - s), re-encoded", derOf(zero + r, zero + negate(s)), true},
      {"followed by extra bytes", good + std::string("\x00\x01\x02", 3), true},
      {"L + 2 beyond the length", long_l, false},
      {"extra leading 00 on s", derOf(zero + r, zero + s), false},
      {"r is 0", derOf(zero, s), false},
      {"s is 0", derOf(zero + r, zero), false},
      {"r as negative", derOf(r, s), false},
      {"cut short", good.substr(0, good.size() - 1), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pub->VerifyBytes(msg, *signature(c.sig)), c.verifies) << c.what;
  }
}

TEST(Secp256k1Test, SignatureSIsLookedThroughOneLevel) {
  const PrivKeyPtr key = privKey(kOne);
  const PubKeyPtr pub = key->PubKey();
  const SignaturePtr good = key->Sign("m");
  for (const SignaturePtr& sig : {good, signature(""), key->Sign("other")}) {
    const auto wrapped = std::make_shared<const SignatureS>(sig);
    EXPECT_EQ(pub->VerifyBytes("m", *wrapped), pub->VerifyBytes("m", *sig));
    EXPECT_EQ(wrapped->Bytes(), sig->Bytes());
    EXPECT_EQ(wrapped->IsZero(), sig->IsZero());
    EXPECT_EQ(wrapped->String(), sig->String());
  }
  const auto once = std::make_shared<const SignatureS>(good);
  EXPECT_TRUE(pub->VerifyBytes("m", *once));
  EXPECT_FALSE(pub->VerifyBytes("m", SignatureS(once)));  // two levels
  // A signature never equals a wrapper; a wrapper forwards Equals to what it holds.
  EXPECT_FALSE(good->Equals(*once));
  EXPECT_TRUE(once->Equals(*good));
  EXPECT_FALSE(once->Equals(*once));
}

TEST(Secp256k1Test, OtherSchemesNeverEqualOrVerify) {
  const Crypto& ed = *New("ed25519").value;
  const std::string bytes64 = unhex(std::string(kOne) + std::string(kOne));
  const PrivKeyPtr ed_priv = ed.PrivKeyFromBytes(bytes64).value;
  const PrivKeyPtr priv = privKey(kOne);
  const SignaturePtr sig = priv->Sign("m");
  ASSERT_TRUE(priv->PubKey()->VerifyBytes("m", *sig));

  EXPECT_FALSE(priv->Equals(*ed_priv));
  EXPECT_FALSE(ed_priv->Equals(*priv));
  EXPECT_FALSE(priv->PubKey()->Equals(*ed_priv->PubKey()));
  EXPECT_FALSE(ed_priv->PubKey()->Equals(*priv->PubKey()));
  const SignaturePtr ed_sig = ed.SignatureFromBytes(sig->Bytes()).value;
  EXPECT_FALSE(sig->Equals(*ed_sig));
  EXPECT_FALSE(ed_sig->Equals(*sig));
  // Same bytes, other class: an Ed25519 signature object, or our signature inside the other
  // package's wrapper, never verifies here.
  EXPECT_FALSE(priv->PubKey()->VerifyBytes("m", *ed_sig));
  EXPECT_FALSE(priv->PubKey()->VerifyBytes("m", ed25519::SignatureS(sig)));
  EXPECT_FALSE(ed_priv->PubKey()->VerifyBytes("m", *sig));
}

TEST(Secp256k1Test, EqualsComparesClassAndBytes) {
  const PrivKeyPtr a = privKey(kOne), a2 = privKey(kOne), b = privKey(kNMinus1);
  EXPECT_TRUE(a->Equals(*a2));
  EXPECT_FALSE(a->Equals(*b));
  EXPECT_TRUE(a->PubKey()->Equals(*a2->PubKey()));
  EXPECT_FALSE(a->PubKey()->Equals(*b->PubKey()));
  EXPECT_TRUE(signature("abc")->Equals(*signature("abc")));
  EXPECT_FALSE(signature("abc")->Equals(*signature("abcd")));
  EXPECT_FALSE(signature("")->Equals(*signature(std::string(1, '\0'))));
  EXPECT_TRUE(signature("")->Equals(*signature("")));
}

TEST(Secp256k1Test, TextForms) {
  for (std::string_view k : {kOne, kNMinus1, kN}) {
    const auto* key = dynamic_cast<const PrivKeySecp256k1*>(privKey(k).get());
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->String(), "PrivKeySecp256k1{*****}");
  }
  const PubKeyPtr pub = privKey(kOne)->PubKey();
  const std::string upper = "0279BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798";
  EXPECT_EQ(pub->KeyString(), upper);
  EXPECT_EQ(dynamic_cast<const PubKeySecp256k1&>(*pub).String(), "PubKeySecp256k1{" + upper + "}");
  EXPECT_EQ(signature("\x30\xab")->String(), "/30AB.../");
  EXPECT_EQ(signature("")->String(), "/.../");
}

TEST(Secp256k1Test, BytesAreCopies) {
  const PrivKeyPtr key = privKey(kOne);
  std::string b = key->Bytes();
  b[31] = '\x02';
  EXPECT_EQ(Bytes2Hex(key->Bytes()), kOne);
  const SignaturePtr sig = signature("xyz");
  std::string sb = sig->Bytes();
  sb[0] = 'a';
  EXPECT_EQ(sig->Bytes(), "xyz");
  EXPECT_TRUE(signature("")->IsZero());
  EXPECT_FALSE(signature(std::string(1, '\0'))->IsZero());
}

// Scalars the curve arithmetic refuses: kept as given, no public point, no signature.
constexpr std::string_view kUnusableKeys[] = {
    "0000000000000000000000000000000000000000000000000000000000000000",
    kN,
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364142",
    "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
};

TEST(Secp256k1Test, UnusableScalarsHaveAZeroPublicKeyThatNeverVerifies) {
  const SignaturePtr sig = privKey(kOne)->Sign("m");
  for (std::string_view k : kUnusableKeys) {
    const PrivKeyPtr key = privKey(k);
    EXPECT_EQ(Bytes2Hex(key->Bytes()), k);
    const PubKeyPtr pub = key->PubKey();
    EXPECT_EQ(pub->Bytes(), std::string(33, '\0')) << k;
    EXPECT_FALSE(pub->VerifyBytes("m", *sig));
  }
  // n - 1 is the largest usable scalar: -G.
  EXPECT_EQ(Bytes2Hex(privKey(kNMinus1)->PubKey()->Bytes()), "03" + std::string(kG.substr(2)));
}

TEST(Secp256k1Test, IsUsablePrivKeyTellsTheUsableScalars) {
  for (std::string_view k : kUnusableKeys) EXPECT_FALSE(IsUsablePrivKey(unhex(k))) << k;
  for (std::string_view k : {kOne, kNMinus1, kHalfN}) EXPECT_TRUE(IsUsablePrivKey(unhex(k))) << k;
  EXPECT_FALSE(IsUsablePrivKey(unhex(kOne).substr(1)));  // 31 bytes
  EXPECT_FALSE(IsUsablePrivKey(unhex(kOne) + '\x01'));   // 33 bytes
  EXPECT_FALSE(IsUsablePrivKey(""));
}

TEST(Secp256k1DeathTest, SigningWithAnUnusableScalarAborts) {
  for (std::string_view k : kUnusableKeys) {
    const PrivKeyPtr key = privKey(k);
    EXPECT_EXIT(key->Sign("m"), ::testing::ExitedWithCode(2),
                "^Error signing secp256k1invalid private key\n$")
        << k;
  }
}

TEST(Secp256k1DeathTest, WrappingNoSignatureAborts) {
  EXPECT_EXIT(SignatureS(nullptr), ::testing::ExitedWithCode(2),
              "^crypto: SignatureS holds no signature\n$");
}

}  // namespace
}  // namespace common::crypto::secp256k1
