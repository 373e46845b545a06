// Helpers shared by the backend's source files.
#pragma once

#include <exception>
#include <type_traits>

#include "dunverra/cloud/catalog.hpp"
#include "dunverra/ipc/common.hpp"

namespace dunverra_mock::launcher {

inline dunverra_ipc::common::IpcError error(dunverra_ipc::common::IpcErrorCode code) {
  return dunverra_ipc::common::IpcError{code, /*retryable=*/false, {}};
}

// Runs one operation; an operation that ends abnormally answers "internal"
// instead of letting the exception out of the library.
template <class Operation>
auto guarded(Operation&& operation) -> std::invoke_result_t<Operation> {
  try {
    return operation();
  } catch (...) {
    return tl::unexpected(error(dunverra_ipc::common::IpcErrorCode::Internal));
  }
}

inline dunverra_ipc::common::DataOrigin to_data_origin(dunverra_cloud::catalog::CatalogOrigin o) {
  switch (o) {
    case dunverra_cloud::catalog::CatalogOrigin::live:
      return dunverra_ipc::common::DataOrigin::Live;
    case dunverra_cloud::catalog::CatalogOrigin::cache:
      return dunverra_ipc::common::DataOrigin::Cache;
    case dunverra_cloud::catalog::CatalogOrigin::embedded:
      break;
  }
  return dunverra_ipc::common::DataOrigin::Embedded;
}

}  // namespace dunverra_mock::launcher
