// Many holders of one object: what building and letting go of N nodes costs
// when they all share one user object, through the Lua host. Each node names
// its user object as a hold; taking and dropping a hold must cost the same
// whether the object has one holder or N.
//
// A round builds N nodes (CCNode:create(), setUserObject, kept in a Lua
// table), then lets them go (the table dropped, a full collection: each node
// drops its hold as it is freed). Shared: every node's user object is the
// same node. Anchor, timed in the same rounds: each node with a user object
// of its own (twice the objects, so the anchor does more of the rest of the
// work). Rounds alternate which goes first; medians of the wall-clock time,
// ns per node and the ratio to the anchor are printed for N = 10,000, 20,000
// and 40,000: flat ns per node is linear time.
//
//   bench_shared_holders [rounds] [largest N]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "BenchTiming.h"
#include "CCLuaEngine.h"

extern "C" {
#include <lauxlib.h>
}

using namespace engine2d;

namespace {

const char* kScript = R"(
nodes = nil
function build(count, shared)
    local list = {}
    local one = shared and CCNode:create() or nil
    for i = 1, count do
        local n = CCNode:create()
        n:setUserObject(one or CCNode:create())
        list[i] = n
    end
    nodes = list
end
function letGo()
    nodes = nil
    collectgarbage("collect")
    collectgarbage("collect")
end
)";

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int largest = argc > 2 ? atoi(argv[2]) : 40000;

    bench::BenchHost host;
    if (!host.open(800, 480)) {
        return 1;
    }
    lua_State* L = host.lua();
    if (!host.runSceneScript(kScript)) {
        return 1;
    }
    host.runScene();

    auto call = [&](const std::string& code) {
        bench::Stopwatch w;
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            fprintf(stderr, "failed: %s: %s\n", code.c_str(), lua_tostring(L, -1));
            exit(1);
        }
        w.stop();
        return w.wallMs();
    };

    printf("%7s %14s %14s %7s %14s %14s %7s\n", "N", "build ns/node", "anchor", "ratio", "let go ns/node",
           "anchor", "ratio");
    for (int n = 10000; n <= largest; n *= 2) {
        std::vector<double> build[2], letGo[2];
        for (int r = 0; r < rounds; r++) {
            for (int k = 0; k < 2; k++) {
                const int shared = (r % 2 == 0) ? k : 1 - k;
                call("collectgarbage('collect')");
                host.stepFrame();   // the autorelease pool of the last round
                build[shared].push_back(call("build(" + std::to_string(n) + (shared ? ", true)" : ", false)")));
                host.stepFrame();
                letGo[shared].push_back(call("letGo()"));
                host.stepFrame();
            }
        }
        const double b1 = bench::median(build[1]) * 1e6 / n, b0 = bench::median(build[0]) * 1e6 / n;
        const double l1 = bench::median(letGo[1]) * 1e6 / n, l0 = bench::median(letGo[0]) * 1e6 / n;
        printf("%7d %14.0f %14.0f %7.2f %14.0f %14.0f %7.2f\n", n, b1, b0, b1 / b0, l1, l0, l1 / l0);
        fflush(stdout);
    }
    return 0;
}
