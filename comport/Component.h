#pragma once
// A minimal component base: owners learn when a component they refer to is destroyed
// (the removal notice), so they can forget it instead of keeping a dangling reference.

#include <vector>

class TComponent {
 public:
  enum TOperation { opInsert, opRemove };

  TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  virtual ~TComponent();

  // Asks this component to send AComponent an opRemove notice when this one is destroyed.
  // Either side being destroyed first is safe: the link is dropped in both directions.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

 protected:
  virtual void Notification(TComponent* AComponent, TOperation Operation);

 private:
  std::vector<TComponent*> FFreeNotifies;
};
