test("placeholder", function() end)
