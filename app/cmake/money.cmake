# The money page: totals, spending by month, accounts, goals, purchases and limits.
target_sources(App PRIVATE
    screens/money_months.h screens/money_months.cpp
    screens/money.h screens/money.cpp
)
