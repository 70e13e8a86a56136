/* spare_workers.h -- a fixture's tests run on the program's one thread and with a spare worker */
#ifndef KOLV_TESTS_SPARE_WORKERS_H
#define KOLV_TESTS_SPARE_WORKERS_H

#include <gtest/gtest.h>

#include <string>

#include "compression/worker_budget.h"

/* The fixture with the budget its parameter gives: 0, the program's one
   thread; 1, a worker that the stream operations may take (decryption
   reads and decrypts the chunks on it, ahead of the expander). The budget
   is 0 again after each test. */
template <class Fixture>
class WithSpareWorkers : public Fixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    SetSpareWorkers(this->GetParam());
  }
  void TearDown() override {
    SetSpareWorkers(0);
    Fixture::TearDown();
  }
};

/* Names the cases by what runs them. */
inline std::string SpareWorkersName(const ::testing::TestParamInfo<int> &info) {
  return info.param == 0 ? "OneThread" : "ReadingAhead";
}

#endif
