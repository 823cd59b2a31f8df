#include "TempDir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Names the process-wide folder for the processes a test process starts.
const char kRootVariable[] = "TARVEX_TEST_TEMP_ROOT";

// The folder under the system's temporary folder that holds every TempDir of
// a test process and of the processes it starts (death tests run the binary
// again, clients are launched), made before main and removed, whatever is
// left in it, when the process that made it exits. A process that ends
// without unwinding (an abort in a death test, _exit, exit from the engine's
// end) cannot remove its own folders; the process that started it does.
class TempRoot
{
public:
    TempRoot()
    {
        const char* inherited = getenv(kRootVariable);
        std::error_code ec;
        // Named from the root: a test that changes the working directory
        // (the script fuzzer runs in its own folder) still finds its folders
        // when TMPDIR was given relative to the directory it started in.
        if (inherited && *inherited && fs::is_directory(inherited, ec)) {
            m_path = fs::absolute(inherited, ec).string();
            if (ec) {
                m_path = inherited;
            }
            return;
        }
        fs::path system = fs::temp_directory_path(ec);
        if (ec) {
            system = "/tmp";
        }
        fs::path absolute = fs::absolute(system, ec);
        if (!ec) {
            system = absolute;
        }
        std::string tmpl = (system / "tarvex-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) {
            // Each TempDir then goes straight into the temporary folder (and
            // fails there as it would have).
            m_path = system.string();
            return;
        }
        m_path = tmpl;
        m_owner = getpid();
        // Set while the process still has a single thread (static
        // initialisation), so no other thread reads the environment.
        setenv(kRootVariable, m_path.c_str(), 1);
    }
    ~TempRoot()
    {
        // A child forked without exec (a fast death test) runs this too: only
        // the maker removes the folder.
        if (m_owner != 0 && m_owner == getpid()) {
            std::error_code ec;
            fs::remove_all(m_path, ec);
        }
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    pid_t m_owner = 0;
};

TempRoot& tempRoot()
{
    static TempRoot root;
    return root;
}

// Made during static initialisation, before any thread starts.
const TempRoot& g_madeBeforeMain = tempRoot();

} // namespace

TempDir::TempDir()
{
    std::string tmpl = tempRoot().path() + "/tmp-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

std::string TempDir::root()
{
    return tempRoot().path();
}

std::string TempDir::file(const std::string& relative) const
{
    return m_path + "/" + relative;
}

void TempDir::write(const std::string& relative, const std::string& bytes) const
{
    fs::path p = file(relative);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

std::string TempDir::read(const std::string& relative) const
{
    std::ifstream in(file(relative), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TempDir::exists(const std::string& relative) const
{
    return fs::exists(file(relative));
}
