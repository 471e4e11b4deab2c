#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A thread set up as the text engines set up theirs: no level of nesting may be active, so
// every region it starts has one thread.
template <class Work> void onEngineThread(Work work)
{
    std::thread([&work] {
        omp_set_max_active_levels(0);
        work();
    }).join();
}

} // namespace

TEST(OpenMpRegions, OneThreadRegionsRunEverySectionOnceInOrder)
{
    std::vector<int> order;
    onEngineThread([&order] {
        for (int round = 0; round < 2; ++round) {
#pragma omp parallel sections num_threads(4)
            {
#pragma omp section
                order.push_back(1);
#pragma omp section
                {
                    order.push_back(2);
                    // A region of the runtime inside: its sections are its own.
#pragma omp parallel num_threads(2)
                    {
                        order.push_back(20 + omp_get_level());
#pragma omp sections
                        {
#pragma omp section
                            order.push_back(22);
#pragma omp section
                            order.push_back(23);
                        }
                    }
                    // One run here again inside this one, written as a region that holds
                    // nothing but sections.
#pragma omp parallel
                    {
#pragma omp sections
                        {
#pragma omp section
                            order.push_back(24);
#pragma omp section
                            order.push_back(25);
                        }
                    }
                }
#pragma omp section
                order.push_back(3);
            }
            EXPECT_EQ(omp_get_level(), 0);
        }
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 21, 22, 23, 24, 25, 3, 1, 2, 21, 22, 23, 24, 25, 3}));
}

// Regions that may have a team go to the runtime: a region of its own (one level down), with
// as many threads as it allows (the test runs may hold it to one).
TEST(OpenMpRegions, RegionsWithATeamStillGetIt)
{
    std::mutex mutex;
    std::vector<int> sections;
    std::set<std::pair<int, int>> teams; // level and threads, as each section saw them
    std::thread([&] {
        omp_set_max_active_levels(1);
        omp_set_dynamic(0);
        const auto record = [&](int section) {
            const std::lock_guard lock(mutex);
            sections.push_back(section);
            teams.emplace(omp_get_level(), omp_get_num_threads());
        };
#pragma omp parallel sections num_threads(2)
        {
#pragma omp section
            record(1);
#pragma omp section
            record(2);
        }
    }).join();
    std::sort(sections.begin(), sections.end());
    EXPECT_EQ(sections, (std::vector<int>{1, 2}));
    EXPECT_EQ(teams, (std::set<std::pair<int, int>>{{1, std::min(2, omp_get_thread_limit())}}));
}
