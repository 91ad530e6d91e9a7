// Speed of sealing beside the libraries a caller could use instead: OpenSSL's
// EVP interface, libgcrypt and nettle, on the same buffers and key, doing the
// same AES-128-CBC work (all-zero IV, no padding: the header block, the data
// and the zero fill). Figures are data bytes per second; a table of ratios,
// ours / theirs, closes the run.
//
// The library reads its key at load, so the program makes a random key, puts
// it in the environment and runs itself again. The table engine is compared
// with nettle's table-driven code in a child run that turns nettle's hardware
// paths off (NETTLE_FAT_OVERRIDE=none is read when nettle loads).

#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cipher/aes128.h"
#include "cipher/cbc.h"
#include "cipher/key_schedules.h"
#include "encryption.h"
#include "tool/sealed_file.h"
#include "tool/sealed_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

const int64_t kSizes[] = {16, 1024, 10 * 1024, 1 << 20, 16 << 20};

uint8_t theKey[16];
const uint8_t kZeroIv[16] = {};

size_t SealedSize(int64_t n) {
  return static_cast<size_t>(SealedLength(static_cast<int32_t>(n)));
}

// The plaintext and the sealed form of n random bytes, made once per size.
struct Buffers {
  Bytes data, plain, sealed, out;
};

const Buffers& BuffersFor(int64_t n) {
  static std::map<int64_t, Buffers> cache;
  Buffers& b = cache[n];
  if (b.data.empty() && n > 0) {
    b.data.resize(static_cast<size_t>(n));
    for (size_t i = 0; i < b.data.size(); ++i) b.data[i] = static_cast<uint8_t>(i * 131 + 7);
    b.sealed.resize(SealedSize(n));
    b.out.resize(SealedSize(n));
    Encrypt(b.data.data(), b.sealed.data(), static_cast<int32_t>(n));
    b.plain.resize(SealedSize(n));
    Decrypt(b.sealed.data(), b.out.data(), static_cast<int32_t>(b.sealed.size()));
    // The format's plaintext, for the other libraries to encipher.
    const std::string digits = std::to_string(n);
    std::memcpy(b.plain.data(), digits.data(), digits.size());
    std::memcpy(b.plain.data() + 16, b.data.data(), b.data.size());
    // The work compared is the same work: OpenSSL seals the plaintext to our
    // bytes, and ours open to the data.
    Bytes reference(b.sealed.size());
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, theKey, kZeroIv);
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_EncryptUpdate(context, reference.data(), &length, b.plain.data(),
                      static_cast<int>(b.plain.size()));
    EVP_CIPHER_CTX_free(context);
    if (reference != b.sealed || !std::equal(b.data.begin(), b.data.end(), b.out.begin())) {
      fprintf(stderr, "bench: our sealing disagrees with OpenSSL at %lld bytes\n",
              static_cast<long long>(n));
      std::exit(1);
    }
  }
  return b;
}

void Report(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Ours(benchmark::State& state, bool seal) {
  const Buffers& b = BuffersFor(state.range(0));
  Bytes out(b.sealed.size());
  const auto n = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    const int32_t r =
        seal ? Encrypt(b.data.data(), out.data(), n)
             : Decrypt(b.sealed.data(), out.data(), static_cast<int32_t>(b.sealed.size()));
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  Report(state);
}

void Openssl(benchmark::State& state, bool seal) {
  const Buffers& b = BuffersFor(state.range(0));
  Bytes out(b.sealed.size());
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(context, EVP_aes_128_cbc(), nullptr, theKey, kZeroIv, seal ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(context, 0);
  const Bytes& in = seal ? b.plain : b.sealed;
  for (auto _ : state) {
    int length = 0;
    EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, kZeroIv, -1);
    EVP_CipherUpdate(context, out.data(), &length, in.data(), static_cast<int>(in.size()));
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(context);
  Report(state);
}

void Gcrypt(benchmark::State& state, bool seal) {
  const Buffers& b = BuffersFor(state.range(0));
  Bytes out(b.sealed.size());
  gcry_cipher_hd_t handle;
  gcry_cipher_open(&handle, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CBC, 0);
  gcry_cipher_setkey(handle, theKey, 16);
  const Bytes& in = seal ? b.plain : b.sealed;
  for (auto _ : state) {
    gcry_cipher_setiv(handle, kZeroIv, 16);
    const gcry_error_t error =
        seal ? gcry_cipher_encrypt(handle, out.data(), out.size(), in.data(), in.size())
             : gcry_cipher_decrypt(handle, out.data(), out.size(), in.data(), in.size());
    benchmark::DoNotOptimize(error);
    benchmark::ClobberMemory();
  }
  gcry_cipher_close(handle);
  Report(state);
}

void Nettle(benchmark::State& state, bool seal) {
  const Buffers& b = BuffersFor(state.range(0));
  Bytes out(b.sealed.size());
  aes128_ctx context;
  if (seal) {
    aes128_set_encrypt_key(&context, theKey);
  } else {
    aes128_set_decrypt_key(&context, theKey);
  }
  const Bytes& in = seal ? b.plain : b.sealed;
  for (auto _ : state) {
    uint8_t iv[16] = {};
    if (seal) {
      cbc_encrypt(&context, reinterpret_cast<nettle_cipher_func*>(aes128_encrypt), 16, iv,
                  in.size(), out.data(), in.data());
    } else {
      cbc_decrypt(&context, reinterpret_cast<nettle_cipher_func*>(aes128_decrypt), 16, iv,
                  in.size(), out.data(), in.data());
    }
    benchmark::ClobberMemory();
  }
  Report(state);
}

// Each CBC engine of ours alone, over the format's plaintext.
void Engine(benchmark::State& state, const CbcEngine* engine, bool seal) {
  const Buffers& b = BuffersFor(state.range(0));
  Bytes out(b.sealed.size());
  const size_t blocks = b.sealed.size() / 16;
  for (auto _ : state) {
    if (seal) {
      engine->encrypt(theKeySchedules.encrypt, kZeroIv, b.plain.data(), out.data(), blocks);
    } else {
      engine->decrypt(theKeySchedules.decrypt, kZeroIv, b.sealed.data(), out.data(), blocks);
    }
    benchmark::ClobberMemory();
  }
  Report(state);
}

void Files(benchmark::State& state, bool seal) {
  // A folder of the run's own: names known in advance in the shared
  // temporary folder could be links planted there, written through.
  char folderName[] = "/tmp/encryption-bench-XXXXXX";
  if (mkdtemp(folderName) == nullptr) {
    state.SkipWithError("cannot make a temporary folder");
    return;
  }
  const std::string folder = folderName;
  const std::string plain = folder + "/plain", sealed = folder + "/sealed",
                    opened = folder + "/opened";
  const Buffers& b = BuffersFor(state.range(0));
  FILE* file = fopen(plain.c_str(), "wb");
  const bool written = file != nullptr &&
                       fwrite(b.data.data(), 1, b.data.size(), file) == b.data.size() &&
                       fclose(file) == 0;
  const std::u16string plainPath(plain.begin(), plain.end()),
      sealedPath(sealed.begin(), sealed.end()), openedPath(opened.begin(), opened.end());
  if (!written || PEncryptFile(plainPath.c_str(), sealedPath.c_str()) != 1) {
    state.SkipWithError("cannot make the files to time");
  } else {
    for (auto _ : state) {
      const int32_t r = seal ? PEncryptFile(plainPath.c_str(), sealedPath.c_str())
                             : PDecryptFile(sealedPath.c_str(), openedPath.c_str());
      if (r != 1) state.SkipWithError("the file export failed");
    }
  }
  unlink(plain.c_str());
  unlink(sealed.c_str());
  unlink(opened.c_str());
  rmdir(folder.c_str());
  Report(state);
}

// Keeps every run's figure, so that the ratios can be printed at the end;
// shows the runs too unless |quiet|.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(bool quiet)
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), quiet_(quiet) {}
  bool ReportContext(const Context& context) override {
    return quiet_ || ConsoleReporter::ReportContext(context);
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    if (!quiet_) ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) failed_ = true;
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
        const auto it = run.counters.find("bytes_per_second");
        if (it != run.counters.end()) rates_[run.run_name.str()] = it->second;
      }
    }
  }
  std::map<std::string, double> rates_;
  bool failed_ = false;

 private:
  bool quiet_;
};

std::string Name(const char* what, const char* who, int64_t size) {
  return std::string(what) + "/" + who + "/" + std::to_string(size);
}

void Register(bool child) {
  for (const bool seal : {true, false}) {
    const char* what = seal ? "Encrypt" : "Decrypt";
    if (child) {
      // Both sides in one process, close in time, for a fair ratio.
      benchmark::RegisterBenchmark((std::string(what) + "/nettle-table").c_str(), Nettle, seal)
          ->Arg(1 << 20);
      benchmark::RegisterBenchmark((std::string(what) + "/path-table").c_str(), Engine,
                                   &kTableCbcEngine, seal)
          ->Arg(1 << 20);
      continue;
    }
    for (const auto& [who, run] :
         std::initializer_list<std::pair<const char*, void (*)(benchmark::State&, bool)>>{
             {"ours", Ours}, {"openssl", Openssl}, {"libgcrypt", Gcrypt}, {"nettle", Nettle}}) {
      auto* b = benchmark::RegisterBenchmark((std::string(what) + "/" + who).c_str(), run, seal);
      for (int64_t size : kSizes) b->Arg(size);
    }
    for (const CbcEngine* engine : AvailableCbcEngines()) {
      benchmark::RegisterBenchmark((std::string(what) + "/path-" + engine->name).c_str(), Engine,
                                   engine, seal)
          ->Arg(1 << 20);
    }
    benchmark::RegisterBenchmark(
        (std::string(seal ? "PEncryptFile" : "PDecryptFile") + "/ours").c_str(), Files, seal)
        ->Arg(kLargestRoundTripSource);
  }
}

void PrintRatios(const std::map<std::string, double>& rates,
                 const std::map<std::string, double>& table) {
  printf("\nratio of our data bytes per second to theirs (median where repeated):\n");
  printf("%-8s %10s %9s %9s %9s\n", "", "size", "openssl", "libgcrypt", "nettle");
  for (const char* what : {"Encrypt", "Decrypt"}) {
    for (int64_t size : kSizes) {
      const auto ours = rates.find(Name(what, "ours", size));
      if (ours == rates.end()) continue;
      printf("%-8s %10lld", what, static_cast<long long>(size));
      for (const char* who : {"openssl", "libgcrypt", "nettle"}) {
        const auto theirs = rates.find(Name(what, who, size));
        if (theirs == rates.end()) {
          printf(" %9s", "");
        } else {
          printf(" %9.2f", ours->second / theirs->second);
        }
      }
      printf("\n");
    }
    const auto tableEngine =
        table.find(std::string(what) + "/path-table/" + std::to_string(1 << 20));
    const auto nettle = table.find(std::string(what) + "/nettle-table/" + std::to_string(1 << 20));
    if (tableEngine != table.end() && nettle != table.end()) {
      printf("%-8s table path / nettle's table code, 1 MiB: %.2f\n", what,
             tableEngine->second / nettle->second);
    }
  }
}

// The child run: nettle's table code alone; prints "name rate" lines.
std::map<std::string, double> RunTableChild(int argc, char** argv) {
  std::map<std::string, double> rates;
  std::string command = "NETTLE_FAT_OVERRIDE=none ENCRYPTION_BENCH_CHILD=1 /proc/self/exe";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--benchmark_min_time", 0) == 0 || arg.rfind("--benchmark_repetitions", 0) == 0) {
      command += " '" + arg + "'";
    }
  }
  // /proc/self/exe names the shell in popen; name ourselves instead.
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return rates;
  self[length] = '\0';
  command.replace(command.find("/proc/self/exe"), 14, self);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return rates;
  char name[256];
  double rate;
  while (fscanf(pipe, "%255s %lf", name, &rate) == 2) rates[name] = rate;
  pclose(pipe);
  return rates;
}

}  // namespace

int main(int argc, char** argv) {
  const bool child = getenv("ENCRYPTION_BENCH_CHILD") != nullptr;
  if (getenv("ENCRYPTION_BENCH_KEYED") == nullptr) {
    // A key of the benchmark's own, given to every library alike: make one,
    // and start again with it where ours looks.
    setenv("ENCRYPTION_BENCH_KEYED", "1", 1);
    uint8_t key[16];
    if (getrandom(key, sizeof key, 0) != sizeof key) return 1;
    char hex[33];
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", key[i]);
    setenv("ENCRYPTION_KEY", hex, 1);
    unsetenv("ENCRYPTION_KEY_FILE");
    execv("/proc/self/exe", argv);
    return 1;
  }
  const char* hex = getenv("ENCRYPTION_KEY");
  for (int i = 0; hex != nullptr && i < 16; ++i) {
    unsigned byte = 0;
    sscanf(hex + 2 * i, "%2x", &byte);
    theKey[i] = static_cast<uint8_t>(byte);
  }
  gcry_check_version(nullptr);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);

  benchmark::Initialize(&argc, argv);
  Register(child);
  RatioReporter reporter(child);
  if (child) {
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, rate] : reporter.rates_) printf("%s %f\n", name.c_str(), rate);
    return reporter.failed_ ? 1 : 0;
  }
  printf("cbc path in use: %s\n", ActiveCbcEngine().name);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter.rates_, RunTableChild(argc, argv));
  benchmark::Shutdown();
  return reporter.failed_ ? 1 : 0;
}
