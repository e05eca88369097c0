// The throwaway PostgreSQL cluster of the service's tests
// (tests/support/pg-cluster, started by a CTest fixture): with
// KIVERO_TEST_PG_INFO naming its connection file, a test's service gets a
// new database of that cluster instead of a SQLite file. Only libpq here, so
// that tests which run the built programs need nothing of the service.
#pragma once

#include <libpq-fe.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// The throwaway cluster's address from KIVERO_TEST_PG_INFO; empty: none.
inline std::string TestPgCluster() {
    const char* info = getenv("KIVERO_TEST_PG_INFO");
    if (!info || !*info) return {};
    std::ifstream in(info);
    std::string url;
    std::getline(in, url);
    if (url.empty()) throw std::runtime_error(std::string("no PostgreSQL cluster described in ") + info);
    return url;
}

// Runs one statement on the cluster's maintenance database.
inline void TestPgRun(const std::string& clusterUrl, const std::string& sql) {
    PGconn* c = PQconnectdb(clusterUrl.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const std::string message = PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    if (!ok) throw std::runtime_error(sql + ": " + message);
}

// A new empty database of the cluster, dropped when it goes.
class TestPgDatabase {
public:
    explicit TestPgDatabase(std::string clusterUrl) : _cluster(std::move(clusterUrl)) {
        static std::atomic<int> serial{0};
        _name = "kvt_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
        TestPgRun(_cluster, "CREATE DATABASE " + _name);
        const size_t q = _cluster.find('?');
        _url = "postgresql:///" + _name + (q == std::string::npos ? "" : _cluster.substr(q));
    }
    ~TestPgDatabase() {
        try {
            TestPgRun(_cluster, "DROP DATABASE IF EXISTS " + _name + " WITH (FORCE)");
        } catch (const std::exception&) {
        }
    }
    const std::string& Url() const { return _url; }

private:
    std::string _cluster, _name, _url;
};

// The first column of every row of sql on the database url.
inline std::vector<std::string> TestPgColumn(const std::string& url, const std::string& sql) {
    std::vector<std::string> out;
    PGconn* c = PQconnectdb(url.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) == PGRES_TUPLES_OK)
        for (int i = 0; i < PQntuples(r); ++i) out.emplace_back(PQgetvalue(r, i, 0));
    PQclear(r);
    PQfinish(c);
    return out;
}
